#include "ui/dialogs/MyDialog.h"

#include "ui/dialogs/DialogHints.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QValidator>
#include <QVBoxLayout>

MyDialog::MyDialog(QWidget* parent)
    : QDialog(parent)
    , promptLabel(new QLabel(this))
    , textEdit(new QLineEdit(this))
{
    DialogHints::makeFixed(this);
    setAttribute(Qt::WA_QuitOnClose, false);
    promptLabel->setTextFormat(Qt::PlainText);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(promptLabel);
    layout->addWidget(textEdit);
    layout->addWidget(DialogHints::okCancel(this));
}

void MyDialog::setTexts(const QString& title, const QString& label)
{
    promptLabel->setText(label);
    setWindowTitle(title);
}

void MyDialog::setValidator(QValidator* validator)
{
    if (validator)
        validator->setParent(textEdit);
    textEdit->setValidator(validator);
}

QString MyDialog::getText() const { return textEdit->text(); }
