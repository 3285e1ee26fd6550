#include "ui/dialogs/PinWidget.h"

#include "core/SecureBuffer.h"
#include "ui/chat/ElidedButton.h"
#include "ui/dialogs/SecureLineEdit.h"
#include "ui/main/UiHelpers.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMetaMethod>
#include <QRegExpValidator>
#include <QTimer>
#include <QVBoxLayout>

PinWidget::PinWidget(QWidget* parent)
    : QWidget(parent)
    , pinEdit(new SecureLineEdit(this))
    , unlockButton(new ElidedButton(tr("UNLOCK"), this))
    , logoutButton(new ElidedButton(tr("Log out"), this))
    , answerLabel(new QLabel(this))
{
    setProperty("type", QStringLiteral("blue"));
    auto* title = new QLabel(tr("Varno is locked"), this);
    title->setObjectName(QStringLiteral("pinTitle"));
    title->setAlignment(Qt::AlignCenter);
    pinEdit->setPlaceholderText(tr("PIN code"));
    pinEdit->setProperty("type", QStringLiteral("basic"));
    pinEdit->setMaxSize(4);
    pinEdit->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("[0-9]*")), pinEdit));
    pinEdit->setAlignment(Qt::AlignCenter);
    unlockButton->setObjectName(QStringLiteral("loginButton"));
    unlockButton->setProperty("type", QStringLiteral("basic"));
    unlockButton->setCursor(Qt::PointingHandCursor);
    logoutButton->setProperty("type", QStringLiteral("link"));
    logoutButton->setCursor(Qt::PointingHandCursor);
    answerLabel->setAlignment(Qt::AlignCenter);
    answerLabel->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addSpacing(92);
    layout->addWidget(title);
    layout->addWidget(pinEdit);
    layout->addWidget(unlockButton);
    layout->addWidget(answerLabel);
    layout->addStretch();
    layout->addWidget(logoutButton);

    connect(unlockButton, &QPushButton::clicked, this, &PinWidget::tryUnlock);
    connect(logoutButton, &QPushButton::clicked, this, &PinWidget::logout);
}

void PinWidget::tryUnlock()
{
    if (pinEdit->text().length() != 4) {
        setAnswer(tr("PIN code must be 4 digits"), false, false);
        return;
    }
    char* pin = nullptr;
    const int n = pinEdit->getSecureText(&pin);
    pinEdit->secureClear();
    disableInput();
    if (!isSignalConnected(QMetaMethod::fromSignal(&PinWidget::pinEntered))) {
        SecureBuffer::wipeAndFree(pin, size_t(n));
        return;
    }
    emit pinEntered(pin, n);
}

void PinWidget::setAnswer(QString text, bool ok, bool lock)
{
    if (!lock)
        enableInput();
    UiHelpers::setStatusText(answerLabel, text, ok);
}

void PinWidget::enableInput()
{
    pinEdit->setEnabled(true);
    unlockButton->setEnabled(true);
}

void PinWidget::disableInput()
{
    pinEdit->setEnabled(false);
    unlockButton->setEnabled(false);
}

void PinWidget::setFoucusToPin()
{
    pinEdit->setFocus(Qt::OtherFocusReason);
}

void PinWidget::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && unlockButton->isEnabled())
        QTimer::singleShot(0, unlockButton, SIGNAL(clicked()));
}

void PinWidget::showEvent(QShowEvent* event)
{
    // The keyboard follows the page: a PIN typed as soon as it appears goes
    // into the PIN field.
    QWidget::showEvent(event);
    setFoucusToPin();
}

void PinWidget::paintEvent(QPaintEvent*)
{
    UiHelpers::paintStyledBackground(this);
}
