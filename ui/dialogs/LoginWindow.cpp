/*
 * Runs the sign-in and sign-up form, where the two tabs decide which of the two submit buttons is
 * visible. Both submit paths check the login's length, take the password out of its field as a
 * buffer, clear the field, show a waiting text, disable the input and pass the buffer to handOver,
 * which emits it or wipes it. The form stays disabled until enableInput, or setAnswer without
 * lock, opens it again. Enter triggers whichever submit button is visible and enabled.
 */
#include "ui/dialogs/LoginWindow.h"

#include "core/SecureBuffer.h"
#include "ui/chat/ElidedButton.h"
#include "ui/dialogs/SecureLineEdit.h"
#include "ui/main/UiHelpers.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QRegExpValidator>
#include <QTimer>
#include <QVBoxLayout>

namespace {

ElidedButton* makeButton(const QString& text, const QString& type, QWidget* parent)
{
    auto* button = new ElidedButton(text, parent);
    // Style-sheet selectors can match this property. It is set before the button is first shown,
    // because Qt does not re-evaluate such selectors by itself when the property changes later.
    button->setProperty("type", type);
    return button;
}

} // namespace

LoginWindow::LoginWindow(QWidget* parent)
    : QWidget(parent)
    , loginTabButton(makeButton(tr("LOGIN"), QStringLiteral("LoginTabButton"), this))
    , registrationTabButton(makeButton(tr("REGISTRATION"), QStringLiteral("LoginTabButton"), this))
    , loginEdit(new QLineEdit(this))
    , passwordEdit(new SecureLineEdit(this))
    , loginButton(makeButton(tr("LOG IN"), QStringLiteral("basic"), this))
    , newAccountButton(makeButton(tr("Create new account"), QStringLiteral("basic"), this))
    , answerLabel(new QLabel(tr("Server answer will be here"), this))
    , versionLabel(new QLabel(this))
{
    setProperty("type", QStringLiteral("blue"));

    loginTabButton->setCheckable(true);
    loginTabButton->setChecked(true);
    registrationTabButton->setCheckable(true);
    auto* tabs = new QButtonGroup(this);
    // One tab stays checked at all times. The group handles the checked look alone; swapping the
    // submit buttons is done by the two tab handlers.
    tabs->setExclusive(true);
    tabs->addButton(loginTabButton);
    tabs->addButton(registrationTabButton);

    loginEdit->setPlaceholderText(tr("Login"));
    loginEdit->setProperty("type", QStringLiteral("basic"));
    loginEdit->setCompleter(nullptr);
    // Limits typing to 25 characters from this set. The lower bound of 0 keeps an empty field
    // acceptable, and loginTooShort applies the minimum of three on submit.
    loginEdit->setValidator(
        new QRegExpValidator(QRegExp(QStringLiteral("[A-Za-z0-9\\@_\\.\\-]{0,25}")), loginEdit));

    passwordEdit->setPlaceholderText(tr("Password"));
    passwordEdit->setProperty("type", QStringLiteral("basic"));

    loginButton->setObjectName(QStringLiteral("loginButton"));
    newAccountButton->setObjectName(QStringLiteral("newAccountButton"));
    newAccountButton->setCursor(Qt::PointingHandCursor);
    loginButton->setCursor(Qt::PointingHandCursor);
    // Has to agree with the tab checked above, since no tab handler runs during construction.
    newAccountButton->hide();

    answerLabel->setObjectName(QStringLiteral("answerLabel"));
    answerLabel->setAlignment(Qt::AlignCenter);
    answerLabel->setWordWrap(true);
    QPalette quiet = answerLabel->palette();
    quiet.setColor(QPalette::WindowText, QColor(0xcf, 0xdc, 0xf6));
    answerLabel->setPalette(quiet);

    // Built but not placed: the version shows in the about box.
    versionLabel->setText(tr("Version: %1").arg(QCoreApplication::applicationVersion()));
    versionLabel->setProperty("type", QStringLiteral("basic"));
    versionLabel->setStyleSheet(QStringLiteral("font: 11px;"));
    versionLabel->hide();

    auto* tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(0, 0, 0, 0);
    tabRow->setSpacing(0);
    tabRow->addWidget(loginTabButton);
    tabRow->addWidget(registrationTabButton);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addLayout(tabRow);
    layout->addSpacing(92);
    layout->addWidget(loginEdit);
    layout->addSpacing(4);
    layout->addWidget(passwordEdit);
    layout->addSpacing(10);
    layout->addWidget(loginButton);
    layout->addWidget(newAccountButton);
    layout->addWidget(answerLabel);
    layout->addStretch();

    connect(loginButton, &QPushButton::clicked, this, &LoginWindow::trylogin);
    connect(newAccountButton, &QPushButton::clicked, this, &LoginWindow::tryRegistrate);
    connect(loginTabButton, &QPushButton::clicked, this, &LoginWindow::onLoginTabClicked);
    connect(registrationTabButton, &QPushButton::clicked, this, &LoginWindow::onRegTabClicked);
}

void LoginWindow::clearPass()
{
    passwordEdit->secureClear();
}

void LoginWindow::setAccounts(QStringList)
{
}

void LoginWindow::setInputEnabled(bool enabled)
{
    // The hidden submit button is switched as well, so changing tabs during a request does not
    // bring up an enabled one. The tabs themselves stay usable.
    for (QWidget* w : {static_cast<QWidget*>(loginEdit), static_cast<QWidget*>(passwordEdit),
                       static_cast<QWidget*>(loginButton), static_cast<QWidget*>(newAccountButton)})
        w->setEnabled(enabled);
}

void LoginWindow::disableInput()
{
    setInputEnabled(false);
}

void LoginWindow::enableInput()
{
    setInputEnabled(true);
}

// Unless lock is set, showing an answer also reopens the form. A caller that wants it closed with
// lock false must therefore call disableInput afterwards.
void LoginWindow::setAnswer(QString text, bool ok, bool lock)
{
    if (!lock)
        enableInput();
    UiHelpers::setStatusText(answerLabel, text, ok);
    // Waits for the event loop, so the caller's own changes are in place first: if it disabled the
    // field right after this call, setFocus has no effect. With this as context, the timer is
    // dropped when the window is destroyed.
    QTimer::singleShot(0, this, [this] {
        if (passwordEdit->isVisible())
            passwordEdit->setFocus();
    });
}

// More than a test: a refusal also writes the message and reopens the form. "ab" is refused, "abc"
// passes.
bool LoginWindow::loginTooShort()
{
    if (loginEdit->text().length() >= 3)
        return false;
    setAnswer(tr(" Login must be at least 3 characters long"), false, false);
    return true;
}

void LoginWindow::handOver(void (LoginWindow::*signal)(QString, char*, size_t), char* pass, size_t passlen)
{
    // A buffer emitted to nobody would never be wiped.
    if (!isSignalConnected(QMetaMethod::fromSignal(signal))) {
        SecureBuffer::wipeAndFree(pass, passlen);
        return;
    }
    // From here the receiver owns the buffer, so it must not be touched after the emit. The login
    // is still in its field, as submitting clears just the password.
    emit(this->*signal)(loginEdit->text(), pass, passlen);
}

void LoginWindow::trylogin()
{
    if (loginTooShort())
        return;
    char* pass = nullptr;
    // Must come before secureClear, which empties the field. Unlike tryRegistrate, this path sets
    // no minimum length for the password.
    const int n = passwordEdit->getSecureText(&pass);
    // The form is waiting before the request leaves, so an answer that comes
    // back at once is not overwritten.
    passwordEdit->secureClear();
    setAnswer(tr("Authorizing, please wait"), true, false);
    // Has to follow setAnswer, which has just enabled the input because lock is false; in reverse
    // order the form would stay open during the request.
    disableInput();
    handOver(&LoginWindow::loginButtonClicked, pass, size_t(n));
}

void LoginWindow::tryRegistrate()
{
    if (loginTooShort())
        return;
    char* pass = nullptr;
    const int n = passwordEdit->getSecureText(&pass);
    if (n < 6) {
        setAnswer(tr("Password must be at least 6 characters long"), false, false);
        // This buffer never reaches handOver, so it is wiped here. The field keeps its text,
        // letting the user lengthen the password; 5 is refused, 6 passes.
        SecureBuffer::wipeAndFree(pass, size_t(n));
        return;
    }
    passwordEdit->secureClear();
    // As for a sign-in: no refusal of an earlier attempt stays on the form
    // while the account and its keys are made.
    setAnswer(tr("Authorizing, please wait"), true, false);
    disableInput();
    handOver(&LoginWindow::registrateButtonClicked, pass, size_t(n));
}

void LoginWindow::showSignIn()
{
    // setChecked does not emit clicked, so the handler is called directly to swap the submit
    // buttons.
    loginTabButton->setChecked(true);
    onLoginTabClicked();
}

void LoginWindow::setLogin(const QString& login)
{
    loginEdit->setText(login);
}

void LoginWindow::onLoginTabClicked()
{
    // The visible button also determines what Enter does in keyPressEvent.
    loginButton->show();
    newAccountButton->hide();
}

void LoginWindow::onRegTabClicked()
{
    loginButton->hide();
    newAccountButton->show();
}

void LoginWindow::keyPressEvent(QKeyEvent* event)
{
    qDebug("virtual void LoginWindow::keyPressEvent(QKeyEvent*)");
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return;
    // While a request is pending both buttons are disabled, so Enter does not submit again. The
    // timer emits the button's clicked signal once this key event has been handled.
    if (loginButton->isVisible() && loginButton->isEnabled())
        QTimer::singleShot(0, loginButton, SIGNAL(clicked()));
    else if (newAccountButton->isVisible() && newAccountButton->isEnabled())
        QTimer::singleShot(0, newAccountButton, SIGNAL(clicked()));
}

void LoginWindow::showEvent(QShowEvent* event)
{
    // The page comes up with the keyboard in the first field still to fill,
    // so that a user can type at once.
    // Decided when the focus moves: by then another page may have replaced
    // this one, and what is typed there must not land in a hidden field.
    QWidget::showEvent(event);
    QTimer::singleShot(0, this, [this] {
        if (!isVisible())
            return;
        // When setLogin has already filled in the account name, the password is what remains to be
        // typed.
        if (loginEdit->text().isEmpty())
            loginEdit->setFocus();
        else
            passwordEdit->setFocus();
    });
}

void LoginWindow::paintEvent(QPaintEvent*)
{
    // A QWidget subclass does not draw a style-sheet background on its own, so the page paints it
    // here.
    UiHelpers::paintStyledBackground(this);
}
