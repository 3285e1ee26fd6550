#include "ui/dialogs/PinCodeDialog.h"

#include "core/SecureBuffer.h"
#include "ui/dialogs/SecureLineEdit.h"
#include "ui/main/MessageBoxes.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QRegExpValidator>
#include <QVBoxLayout>

#include <cstring>

namespace {

SecureLineEdit* codeField(QWidget* parent)
{
    auto* edit = new SecureLineEdit(parent);
    edit->setEchoMode(QLineEdit::Password);
    edit->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("[0-9]{4,4}")), edit));
    edit->setMaxSize(4);
    return edit;
}

} // namespace

PinCodeDialog::PinCodeDialog(const Texts& texts, QWidget* parent)
    : QDialog(parent)
    , m_texts(texts)
    , firstPinEdit(codeField(this))
    , confirmPinEdit(codeField(this))
    , currentPasswordEdit(new SecureLineEdit(this))
{
    currentPasswordEdit->setEchoMode(QLineEdit::Password);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(texts.first, this));
    layout->addWidget(firstPinEdit);
    layout->addWidget(new QLabel(texts.confirm, this));
    layout->addWidget(confirmPinEdit);
    layout->addWidget(new QLabel(tr("Enter your current password: "), this));
    layout->addWidget(currentPasswordEdit);
    layout->addWidget(buttons, 0, Qt::AlignRight);
    connect(buttons, &QDialogButtonBox::accepted, this, &PinCodeDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

PinCodeDialog::~PinCodeDialog()
{
    currentPasswordEdit->secureClear();
    firstPinEdit->secureClear();
    confirmPinEdit->secureClear();
}

int PinCodeDialog::getPin(char** out)
{
    return firstPinEdit->getSecureText(out);
}

int PinCodeDialog::getPassword(char** out)
{
    return currentPasswordEdit->getSecureText(out);
}

void PinCodeDialog::accept()
{
    const SecureBuffer first = firstPinEdit->secureBytes();
    const SecureBuffer confirm = confirmPinEdit->secureBytes();
    if (first.size() != 4)
        MessageBoxes::exec(this, QMessageBox::Warning, tr("Error"), m_texts.tooShort, QMessageBox::Ok);
    else if (confirm.size() != 4 || std::memcmp(first.data(), confirm.data(), 4) != 0)
        MessageBoxes::exec(this, QMessageBox::Warning, tr("Error"), m_texts.mismatch, QMessageBox::Ok);
    else
        QDialog::accept();
}
