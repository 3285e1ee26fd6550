#pragma once

#include <QDialog>

// A fixed-size please-wait box with one text. The user cannot close it: no
// close button, no system menu, Escape does nothing and a close request from
// the window system is refused; its owner closes it (close()) when the work ends.
class WaitingDialog : public QDialog
{
    Q_OBJECT
public:
    explicit WaitingDialog(const QString& text, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};
