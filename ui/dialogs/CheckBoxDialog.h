#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;

// A question with one optional choice and OK / Cancel. The caller sets the
// texts and the title, runs exec() and reads isChecked() once it was accepted.
class CheckBoxDialog : public QDialog
{
public:
    explicit CheckBoxDialog(QWidget* parent = nullptr);

    void setText(const QString& text);
    void setCheckBoxText(const QString& text);
    void setChecked(bool checked);
    bool isChecked() const;
    // A question without a choice hides the check box.
    void setCheckBoxVisible(bool visible);

private:
    QLabel* questionLabel;
    QCheckBox* optionCheckBox;
};
