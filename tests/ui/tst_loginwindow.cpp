/*
 * Drives the login window through its child widgets and checks what it shows, what it sends out
 * and when it locks its fields. Form finds the children once and offers helpers to fill them in
 * and ask about their state. A click on an action button hands the password over as a raw buffer
 * with its length, and whoever receives the signal owns that buffer. Tests with a signal spy
 * therefore take it over with takeBuffer(), while the threaded test lets FakeClient adopt it on a
 * worker thread. The form then waits until setAnswer() releases it.
 */
#include "ui/chat/ElidedButton.h"
#include "ui/dialogs/LoginWindow.h"
#include "ui/dialogs/PinWidget.h"
#include "ui/dialogs/SecureLineEdit.h"
#include "ui/main/UiHelpers.h"

#include "core/SecureBuffer.h"
#include "tests/support/ScopedThread.h"
#include "tests/support/TestRegistry.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QThread>
#include <QtTest>
#include "tests/support/Waits.h"

namespace {

// Stands in for the protocol client on its worker thread: adopts each
// password buffer (so it is wiped), remembers its bytes and answers.
class FakeClient : public QObject
{
    Q_OBJECT
public:
    // The two answer fields are set before the worker starts. The two below are written on the
    // worker and read by the test only after the thread has been waited for, so none of them needs
    // a lock.
    QString answerText;
    bool answerOk = false;
    QByteArray received;
    int calls = 0;

public slots:
    // Both slots take the same arguments as the window's signals and end in receive(), so the test
    // can connect either button without caring which one is pressed.
    void signIn(QString login, char* pass, size_t passlen) { receive(login, pass, passlen); }
    void signUp(QString login, char* pass, size_t passlen) { receive(login, pass, passlen); }

signals:
    void serverAnswer(QString text, bool ok, bool lock);

private:
    void receive(const QString&, char* pass, size_t passlen)
    {
        const SecureBuffer secret = SecureBuffer::adopt(pass, passlen);
        // This copies the bytes, so received stays valid after secret is gone at the end of the
        // function.
        received = QByteArray(secret.data(), int(secret.size()));
        ++calls;
        // The last argument is the lock flag; false lets the form take input again when the answer
        // arrives.
        emit serverAnswer(answerText, answerOk, false);
    }
};

// A shown login window with pointers to the children the tests use. The pointers belong to the
// window and are valid just as long as the Form.
struct Form
{
    LoginWindow window;
    QLineEdit* login;
    SecureLineEdit* password;
    QLabel* answer;
    ElidedButton* loginButton;
    ElidedButton* newAccountButton;
    QList<ElidedButton*> tabs;

    Form()
    {
        // This relies on the login field being the first line edit among the window's children; a
        // line edit added before it would be taken for the login.
        login = window.findChildren<QLineEdit*>().first();
        password = window.findChild<SecureLineEdit*>();
        answer = window.findChild<QLabel*>(QStringLiteral("answerLabel"));
        loginButton = window.findChild<ElidedButton*>(QStringLiteral("loginButton"));
        newAccountButton = window.findChild<ElidedButton*>(QStringLiteral("newAccountButton"));
        // Tabs are told from the action buttons by their style property. They are kept in child
        // order, so 0 is the login tab and 1 the registration tab, as formShape() checks.
        for (ElidedButton* b : window.findChildren<ElidedButton*>())
            if (b->property("type") == QStringLiteral("LoginTabButton"))
                tabs << b;
        // Shown at once, because isVisible() is false for every child of a window that is not
        // shown.
        window.show();
    }

    // The password goes in as key presses, since that field stores what is typed and shows only
    // fillers. Going through UCS-4 makes a character outside the basic plane one key press instead
    // of two halves. The old password is cleared first, so a second call replaces it.
    void fill(const QString& user, const QString& pass)
    {
        login->setText(user);
        password->secureClear();
        for (uint cp : pass.toUcs4()) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUcs4(&cp, 1));
            QApplication::sendEvent(password, &key);
        }
    }

    bool inputsEnabled() const
    {
        return login->isEnabled() && password->isEnabled() && loginButton->isEnabled()
            && newAccountButton->isEnabled();
    }

    // Not the opposite of inputsEnabled(): with only some of the four widgets disabled both are
    // false, so a form that is half locked fails either check.
    bool inputsDisabled() const
    {
        return !login->isEnabled() && !password->isEnabled() && !loginButton->isEnabled()
            && !newAccountButton->isEnabled();
    }

    // Reads the colour the label draws its text with, for comparison with
    // UiHelpers::statusColor().
    QColor answerColour() const { return answer->palette().color(answer->foregroundRole()); }
};

// A queued "char*" argument is registered by name only; read it from the variant's storage.
char* bufferOf(const QList<QVariant>& args)
{
    // The variant stores the pointer itself, so constData() is the address of a char* and has to
    // be read through once. Argument 0 is the login, 1 the buffer and 2 its length.
    return *static_cast<char* const*>(args.at(1).constData());
}

// Takes ownership of the buffer, so call it once for each recorded signal; a second call would
// adopt memory that has already been released. A null pointer, sent for an empty password, gives
// an empty array.
QByteArray takeBuffer(const QList<QVariant>& args)
{
    char* pass = bufferOf(args);
    const size_t n = args.at(2).value<size_t>();
    const SecureBuffer secret = SecureBuffer::adopt(pass, n);
    return pass ? QByteArray(secret.data(), int(secret.size())) : QByteArray();
}

} // namespace

class TestLoginWindow : public QObject
{
    Q_OBJECT
private slots:
    // Runs before all the tests. Signal spies and queued connections copy arguments by their
    // registered type, and without these names the buffer and its length could be neither recorded
    // nor sent to another thread.
    void initTestCase()
    {
        qRegisterMetaType<char*>("char*");
        qRegisterMetaType<size_t>("size_t");
    }

    void formShape()
    {
        Form f;
        QCOMPARE(f.window.property("type").toString(), QStringLiteral("blue"));
        QCOMPARE(f.tabs.size(), 2);
        QCOMPARE(f.tabs.at(0)->fullText(), QStringLiteral("LOGIN"));
        QCOMPARE(f.tabs.at(1)->fullText(), QStringLiteral("REGISTRATION"));
        QVERIFY(f.tabs.at(0)->isChecked());
        QCOMPARE(f.login->property("type").toString(), QStringLiteral("basic"));
        QCOMPARE(f.password->property("type").toString(), QStringLiteral("basic"));
        QCOMPARE(f.loginButton->property("type").toString(), QStringLiteral("basic"));
        QVERIFY(f.loginButton->isVisible());
        QVERIFY(!f.newAccountButton->isVisible());
        QCOMPARE(f.answer->text(), QStringLiteral("Server answer will be here"));
        // Switching tabs swaps the action button and keeps what was typed.
        f.fill("alice", "pw");
        f.tabs.at(1)->click();
        QVERIFY(!f.loginButton->isVisible());
        QVERIFY(f.newAccountButton->isVisible());
        QVERIFY(!f.tabs.at(0)->isChecked());
        QCOMPARE(f.login->text(), QStringLiteral("alice"));
        // The field shows one filler for each character, so a length of 2 means "pw" is still
        // there.
        QCOMPARE(f.password->text().length(), 2);
    }

    // Shown, the page puts the keyboard in the first field still to fill.
    void showingFocusesTheFirstEmptyField()
    {
        Form f;
        // A widget gets the keyboard focus only in an active window. The focus may arrive with a
        // later event, so the check is retried.
        QApplication::setActiveWindow(&f.window);
        QTRY_VERIFY(f.login->hasFocus());
        // The window is hidden and shown again because the choice of field is made on showing:
        // with a login filled in, the password is the first empty one.
        f.window.hide();
        f.login->setText(QStringLiteral("alice"));
        f.window.show();
        QApplication::setActiveWindow(&f.window);
        QTRY_VERIFY(f.password->hasFocus());
    }

    // The PIN page replaces the login page before the login page's focus
    // call ran: a PIN typed at once goes into the PIN field, never into the
    // hidden login field.
    void pinTypedAsThePinPageAppears()
    {
        QStackedWidget pages;
        auto* loginPage = new LoginWindow;
        auto* pinPage = new PinWidget;
        // The stack becomes the parent of both pages and deletes them with itself.
        pages.addWidget(loginPage);
        pages.addWidget(pinPage);
        pages.show();
        QApplication::setActiveWindow(&pages);
        // The switch follows show() with no event processing in between, so any focus call the
        // login page has put off is still pending when the PIN page takes over.
        pages.setCurrentWidget(pinPage);
        QVERIFY(QTest::qWaitForWindowActive(&pages, TestWait::kEvent));
        QCoreApplication::processEvents();
        // The keys go to whichever widget has the focus, as they would from a keyboard, and not
        // straight to the PIN field. If the login page took the focus back, the digits would turn
        // up in its field and the next check would fail.
        QWidget* typedInto = QApplication::focusWidget();
        QVERIFY(typedInto);
        QTest::keyClicks(typedInto, QStringLiteral("1234"));
        QVERIFY(loginPage->findChildren<QLineEdit*>().first()->text().isEmpty());
        QCOMPARE(pinPage->findChild<SecureLineEdit*>()->text().length(), 4);
    }

    // Texts from the server or a proxy never render as markup or links.
    void answersShowAsPlainText()
    {
        Form f;
        const QString text = QStringLiteral("<a href=\"https://proxy.example\">log in here</a><b>!</b>");
        f.window.setAnswer(text, false);
        // A label's default format guesses from the content and would turn this text into a link,
        // so the format is checked along with the text.
        QCOMPARE(f.answer->textFormat(), Qt::PlainText);
        QCOMPARE(f.answer->text(), text);
    }

    void loginFieldFilter_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("allowed characters") << "a.B_c-9@x" << "a.B_c-9@x";
        QTest::newRow("space and others dropped") << "ab cd!#%+" << "abcd";
        QTest::newRow("at most 25") << QString(30, 'x') << QString(25, 'x');
    }

    void loginFieldFilter()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        Form f;
        // The text is typed key by key because a line edit's validator is applied to keys and not
        // to setText().
        QTest::keyClicks(f.login, typed);
        QCOMPARE(f.login->text(), shown);
    }

    void shortLoginRefused_data()
    {
        QTest::addColumn<int>("tab");
        QTest::newRow("login tab") << 0;
        QTest::newRow("registration tab") << 1;
    }

    void shortLoginRefused()
    {
        QFETCH(int, tab);
        Form f;
        f.tabs.at(tab)->click();
        QSignalSpy signIn(&f.window, &LoginWindow::loginButtonClicked);
        QSignalSpy signUp(&f.window, &LoginWindow::registrateButtonClicked);
        // The login is one character under the minimum of 3, while the password is long enough for
        // either tab, so only the login can be the reason for the refusal.
        f.fill("ab", "password");
        (tab == 0 ? f.loginButton : f.newAccountButton)->click();
        QCOMPARE(f.answer->text(), QStringLiteral(" Login must be at least 3 characters long"));
        QCOMPARE(f.answerColour(), UiHelpers::statusColor(false));
        // A refused form sends no signal, so no password buffer is handed out, and the 8
        // characters typed stay in the field.
        QCOMPARE(signIn.count() + signUp.count(), 0);
        QVERIFY(f.inputsEnabled());
        QCOMPARE(f.password->text().length(), 8);
    }

    void loginHandsOverAndWaits_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("password") << "s3cret" << QByteArray("s3cret");
        QTest::newRow("empty password gives null and 0") << "" << QByteArray();
    }

    // Follows one sign-in from click to answer: the signal carries login and password, the field
    // is emptied, the form locks itself, and an answer decides whether it opens again.
    void loginHandsOverAndWaits()
    {
        QFETCH(QString, password);
        QFETCH(QByteArray, bytes);
        Form f;
        QSignalSpy spy(&f.window, &LoginWindow::loginButtonClicked);
        f.fill("alice", password);
        f.loginButton->click();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("alice"));
        if (password.isEmpty()) {
            // The pointer is looked at before takeBuffer() is called, because that call gives the
            // buffer away.
            QCOMPARE(bufferOf(spy.at(0)), static_cast<char*>(nullptr));
            QCOMPARE(spy.at(0).at(2).value<size_t>(), size_t(0));
        }
        QCOMPARE(takeBuffer(spy.at(0)), bytes);
        QVERIFY(f.password->text().isEmpty());
        QCOMPARE(f.answer->text(), QStringLiteral("Authorizing, please wait"));
        QCOMPARE(f.answerColour(), UiHelpers::statusColor(true));
        QVERIFY(f.inputsDisabled());
        QVERIFY(f.tabs.at(1)->isEnabled());

        // The third argument, not the second, decides about the fields: a good answer with the
        // lock set keeps them disabled, and a refusal without it enables them again.
        f.window.setAnswer(QStringLiteral("Authorization completed"), true, true);
        QCOMPARE(f.answer->text(), QStringLiteral("Authorization completed"));
        QVERIFY(f.inputsDisabled()); // a locked answer keeps the form waiting
        f.window.setAnswer(QStringLiteral("Incorrect password."), false);
        QCOMPARE(f.answerColour(), UiHelpers::statusColor(false));
        QVERIFY(f.inputsEnabled());
    }

    // The minimum counts UTF-8 bytes and not characters. Three times "é" is 3 characters but 3 × 2
    // = 6 bytes and passes, while the 5 bytes of "abcde" do not.
    void registrationPasswordLength_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("5 bytes refused") << "abcde" << false;
        QTest::newRow("3 two-byte characters are 6 bytes") << QString::fromUtf8("\xC3\xA9\xC3\xA9\xC3\xA9") << true;
        QTest::newRow("6 bytes accepted") << "abcdef" << true;
    }

    void registrationPasswordLength()
    {
        QFETCH(QString, password);
        QFETCH(bool, accepted);
        Form f;
        f.tabs.at(1)->click();
        QSignalSpy spy(&f.window, &LoginWindow::registrateButtonClicked);
        f.window.setAnswer(QStringLiteral("Incorrect password."), false); // an earlier attempt's refusal
        f.fill("alice", password);
        f.newAccountButton->click();
        // A refusal for length happens in the window itself, without a signal.
        QCOMPARE(spy.count(), accepted ? 1 : 0);
        if (accepted) {
            QCOMPARE(takeBuffer(spy.at(0)), password.toUtf8());
            QVERIFY(f.password->text().isEmpty());
            QVERIFY(f.inputsDisabled());
            // The refusal does not stay on the form while the account is made.
            QCOMPARE(f.answer->text(), QStringLiteral("Authorizing, please wait"));
            QCOMPARE(f.answerColour(), UiHelpers::statusColor(true));
        } else {
            QCOMPARE(f.answer->text(), QStringLiteral("Password must be at least 6 characters long"));
            QCOMPARE(f.answerColour(), UiHelpers::statusColor(false));
            // Comparing with the QString length works because the refused password is plain ASCII,
            // where characters, UTF-16 units and fillers number the same.
            QCOMPARE(f.password->text().length(), password.length()); // kept for correction
            QVERIFY(f.inputsEnabled());
        }
    }

    void enterActsOnTheVisibleButton_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("disabled");
        QTest::addColumn<int>("signIns");
        QTest::addColumn<int>("signUps");
        QTest::newRow("login tab") << 0 << false << 1 << 0;
        QTest::newRow("registration tab") << 1 << false << 0 << 1;
        QTest::newRow("while waiting") << 0 << true << 0 << 0;
    }

    void enterActsOnTheVisibleButton()
    {
        QFETCH(int, tab);
        QFETCH(bool, disabled);
        QFETCH(int, signIns);
        QFETCH(int, signUps);
        Form f;
        f.tabs.at(tab)->click();
        QSignalSpy signIn(&f.window, &LoginWindow::loginButtonClicked);
        QSignalSpy signUp(&f.window, &LoginWindow::registrateButtonClicked);
        f.fill("alice", "longpassword");
        // The form is locked only after it has been filled, since a disabled widget ignores key
        // presses. Enter must then do nothing.
        if (disabled)
            f.window.disableInput();
        // Enter typed in the password field reaches the form.
        QTest::keyClick(f.password, Qt::Key_Return);
        // The click that Enter causes may be queued, so the sum is waited for. In the row that
        // expects no signal the sum is right at once, and that is why one more round of events
        // follows before the counts are compared.
        QTRY_COMPARE(signIn.count() + signUp.count(), signIns + signUps);
        QTest::qWait(0); // let a wrongly queued click show up
        QCOMPARE(signIn.count(), signIns);
        QCOMPARE(signUp.count(), signUps);
        // Each signal carried a buffer that now belongs to the test, so both spies are emptied
        // through takeBuffer(), which also checks the bytes.
        for (QSignalSpy* spy : {&signIn, &signUp})
            for (const QList<QVariant>& args : *spy)
                QCOMPARE(takeBuffer(args), QByteArray("longpassword"));
    }

    void serverAnswersReachTheForm_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::newRow("wrong password") << 0 << "Incorrect password." << false;
        QTest::newRow("unknown sign-in error") << 0 << "Unknown error." << false;
        QTest::newRow("login taken") << 1 << "User already exist" << false;
        QTest::newRow("unknown sign-up error") << 1 << "Unknown error." << false;
    }

    // The password crosses to a client on another thread, which owns and
    // wipes it; the client's answer comes back queued and re-enables the form.
    void serverAnswersReachTheForm()
    {
        QFETCH(int, tab);
        QFETCH(QString, text);
        QFETCH(bool, ok);
        FakeClient client;
        client.answerText = text;
        client.answerOk = ok;
        ScopedThread worker;
        // An object can be moved to another thread only if it has no parent. From here on its
        // slots run on the worker once the connections are queued.
        client.moveToThread(&worker);
        worker.start();
        Form f;
        const auto Q = Qt::QueuedConnection;
        connect(&f.window, &LoginWindow::loginButtonClicked, &client, &FakeClient::signIn, Q);
        connect(&f.window, &LoginWindow::registrateButtonClicked, &client, &FakeClient::signUp, Q);
        connect(&client, &FakeClient::serverAnswer, &f.window, &LoginWindow::setAnswer, Q);
        f.tabs.at(tab)->click();
        // Eight characters but nine UTF-8 bytes, so a password converted to another encoding on
        // its way would not match at the end.
        f.fill("alice", QString::fromUtf8("p\xC3\xA4ssword"));
        (tab == 0 ? f.loginButton : f.newAccountButton)->click();
        // The answer is delivered by this thread's event loop, which the retrying compare keeps
        // running; a plain compare would still see the waiting text.
        QTRY_COMPARE(f.answer->text(), text);
        QCOMPARE(f.answerColour(), UiHelpers::statusColor(ok));
        QVERIFY(f.inputsEnabled());
        QVERIFY(f.password->text().isEmpty());
        // The worker is stopped and waited for before calls and received are read, so it can no
        // longer be writing them.
        worker.quit();
        worker.wait();
        QCOMPARE(client.calls, 1);
        QCOMPARE(client.received, QByteArray("p\xC3\xA4ssword"));
    }
};

VARNO_REGISTER_TEST(TestLoginWindow)
#include "tst_loginwindow.moc"
