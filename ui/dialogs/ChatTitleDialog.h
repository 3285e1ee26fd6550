#pragma once

#include <QDialog>

class QLineEdit;

// Asks for the title of a new group chat.
class ChatTitleDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ChatTitleDialog(QWidget* parent = nullptr);

    // The typed title, white space trimmed and inner runs collapsed.
    QString title() const;
    QLineEdit* edit() const { return titleEdit; }

private:
    QLineEdit* titleEdit;
};
