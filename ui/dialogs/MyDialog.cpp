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

QString MyDialog::chatTitlePattern()
{
    return QStringLiteral("[\\sA-Za-z\u0410-\u042F\u0430-\u044F\u0451\u04010-9_\\.\\,\\-@\\+\\#\\[\\]\\(\\)]{0,70}");
}
