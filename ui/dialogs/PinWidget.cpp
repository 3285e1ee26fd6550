#include "ui/dialogs/PinWidget.h"

#include "core/SecureBuffer.h"
#include "ui/chat/ElidedButton.h"
#include "ui/dialogs/SecureLineEdit.h"
#include "ui/main/UiHelpers.h"

#include <QDebug>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaMethod>
#include <QRegExpValidator>
#include <QVBoxLayout>

PinWidget::PinWidget(QWidget* parent)
    : QWidget(parent)
    , pinEdit(new SecureLineEdit(this))
    , unlockButton(new ElidedButton(tr("UNLOCK"), this))
    , logoutButton(new ElidedButton(tr("LOGOUT"), this))
    , answerLabel(new QLabel(tr("Server answer will be here"), this))
{
    setProperty("type", QStringLiteral("blue"));
    setAutoFillBackground(true);
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);

    answerTimer.setSingleShot(true);
    answerTimer.setInterval(answerTimeoutMs);

    pinEdit->setProperty("type", QStringLiteral("basic"));
    pinEdit->setEchoMode(QLineEdit::Password);
    pinEdit->setPlaceholderText(tr("PIN code"));
    pinEdit->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("[0-9]{4,4}")), pinEdit));
    pinEdit->setMaxSize(4);
    pinEdit->setFocus(Qt::OtherFocusReason);
    unlockButton->setProperty("type", QStringLiteral("basic"));
    unlockButton->setObjectName(QStringLiteral("loginButton"));
    logoutButton->setProperty("type", QStringLiteral("link"));
    logoutButton->setObjectName(QStringLiteral("newAccountButton"));
    logoutButton->setCursor(Qt::PointingHandCursor);
    // The style sheet gives status texts a dark backdrop of their own.
    answerLabel->setObjectName(QStringLiteral("answerLabel"));
    answerLabel->setWordWrap(true);
    answerLabel->setAlignment(Qt::AlignCenter);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addSpacing(92);
    layout->addWidget(pinEdit);
    layout->addSpacing(10);
    layout->addWidget(unlockButton);
    layout->addSpacing(10);
    layout->addWidget(logoutButton);
    layout->addSpacing(5);
    layout->addWidget(answerLabel);
    layout->addStretch();

    connect(&answerTimer, &QTimer::timeout, this, &PinWidget::onNoAnswer);
    connect(unlockButton, &QPushButton::clicked, this, &PinWidget::submit);
    connect(logoutButton, &QPushButton::clicked, this, &PinWidget::logout);
    connect(logoutButton, &QPushButton::clicked, pinEdit, &SecureLineEdit::secureClear);
}

void PinWidget::submit()
{
    const int length = pinEdit->text().length();
    if (length != 0 && length != 4) {
        setAnswer(tr("PIN code must be 4 digits long!"), false, false);
        return;
    }
    disableInput();
    char* pin = nullptr;
    const int n = pinEdit->getSecureText(&pin);
    pinEdit->secureClear();
    if (!isSignalConnected(QMetaMethod::fromSignal(&PinWidget::pinEntered))) {
        SecureBuffer::wipeAndFree(pin, size_t(n));
        return;
    }
    emit pinEntered(pin, n);
}

void PinWidget::onNoAnswer()
{
    setAnswer(tr("The server does not respond"), false, false);
}

void PinWidget::setInputsEnabled(bool enabled)
{
    pinEdit->setEnabled(enabled);
    unlockButton->setEnabled(enabled);
    logoutButton->setEnabled(enabled);
}

void PinWidget::setAnswer(QString text, bool ok, bool lock)
{
    if (!lock)
        enableInput();
    UiHelpers::setStatusText(answerLabel, text, ok);
}

void PinWidget::enableInput()
{
    answerTimer.stop();
    setInputsEnabled(true);
    setFoucusToPin();
}

void PinWidget::disableInput()
{
    setInputsEnabled(false);
    answerTimer.start();
}

void PinWidget::setFoucusToPin()
{
    QTimer::singleShot(0, pinEdit, [edit = pinEdit] { edit->setFocus(); });
}

void PinWidget::clearPin()
{
    pinEdit->secureClear();
}

void PinWidget::keyPressEvent(QKeyEvent* event)
{
    qDebug("virtual void PinWidget::keyPressEvent(QKeyEvent*)");
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return;
    if ((pinEdit->hasFocus() || unlockButton->hasFocus()) && unlockButton->isEnabled())
        QTimer::singleShot(0, unlockButton, &QPushButton::click);
    else if (logoutButton->hasFocus() && logoutButton->isEnabled())
        QTimer::singleShot(0, logoutButton, &QPushButton::click);
}

bool PinWidget::event(QEvent* event)
{
    const bool result = QWidget::event(event);
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::MouseButtonPress)
        setFoucusToPin();
    return result;
}

void PinWidget::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    setFoucusToPin();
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
