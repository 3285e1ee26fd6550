#pragma once

#include <QCoreApplication>
#include <QDialog>

class QLabel;
class QLineEdit;
class QValidator;

// One line of text under a label, optionally held to a validator.
class MyDialog : public QDialog
{
    Q_DECLARE_TR_FUNCTIONS(MyDialog)
public:
    explicit MyDialog(QWidget* parent = nullptr);

    void setTexts(const QString& title, const QString& label);
    // The line edit takes the validator over.
    void setValidator(QValidator* validator);
    QString getText() const;
    QLineEdit* lineEdit() const { return textEdit; }

private:
    QLabel* promptLabel;
    QLineEdit* textEdit;
};
