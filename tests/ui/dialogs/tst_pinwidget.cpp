/*
 * Tests the PIN page with key presses and clicks, and measures how readable some texts are on this
 * and other pages. A submitted PIN disables the inputs and starts a wait, which ends with an
 * answer that does not lock or with the timeout. The readability tests set a style sheet on the
 * whole application, draw a widget into an image, and compare the colour behind a text with the
 * text colour in the palette. The style is cleared after each test so that it does not reach the
 * next one.
 */
#include "ui/dialogs/PinWidget.h"

#include "core/Resources.h"
#include "core/SecureBuffer.h"
#include "tests/support/TestRegistry.h"
#include "ui/chat/ElidedButton.h"
#include "ui/dialogs/CreateChatWindow.h"
#include "ui/dialogs/LoginWindow.h"
#include "ui/dialogs/SecureLineEdit.h"
#include "ui/main/ContactListPage.h"
#include "ui/main/UiHelpers.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <cmath>
#include "tests/support/Waits.h"

namespace {

// A PIN page with its children looked up and the submitted PINs recorded. The children belong to
// page, so the pointers live as long as the struct. The slot captures this, so the struct has to
// stay where it was built.
struct Page
{
    PinWidget page;
    SecureLineEdit* pin;
    ElidedButton* unlock;
    ElidedButton* logout;
    QLabel* answer;
    QList<QByteArray> entered;

    Page()
    {
        pin = page.findChild<SecureLineEdit*>();
        unlock = page.findChild<ElidedButton*>(QStringLiteral("loginButton"));
        logout = page.findChild<ElidedButton*>(QStringLiteral("newAccountButton"));
        answer = page.findChild<QLabel*>(QStringLiteral("answerLabel"));
        // The signal hands over a raw buffer, null for an empty field, and this slot has to free
        // it. The copy must come first, because the buffer is wiped before it is released.
        QObject::connect(&page, &PinWidget::pinEntered, &page, [this](char* bytes, int n) {
            entered << (bytes ? QByteArray(bytes, n) : QByteArray());
            SecureBuffer::wipeAndFree(bytes, size_t(n));
        });
    }

    // These two are not opposites: if only some of the three inputs are enabled, both give false,
    // so a page that is half restored fails either check.
    bool inputsEnabled() const { return pin->isEnabled() && unlock->isEnabled() && logout->isEnabled(); }
    bool inputsDisabled() const { return !pin->isEnabled() && !unlock->isEnabled() && !logout->isEnabled(); }
    QColor answerColour() const { return answer->palette().color(answer->foregroundRole()); }

    void showActive()
    {
        page.show();
        // Focus works only in an active window, so tests that move the focus or look for the
        // focused widget call this first.
        QApplication::setActiveWindow(&page);
        QVERIFY(QTest::qWaitForWindowActive(&page, TestWait::kEvent));
    }
};

// Relative luminance as WCAG defines it, from 0 for black to 1 for white. Each channel is turned
// from sRGB into linear light before it is weighted, since the stored values are not proportional
// to brightness.
double luminance(const QColor& c)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The WCAG contrast ratio, the same in either order of the arguments: 1 for equal colours, 21 for
// black on white, from 1.05 / 0.05. The added 0.05 also keeps the divisor above zero.
double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Gives an empty string if the file cannot be opened.
QString styleSheet(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestPinWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Resources::init(); }
    // Runs after each table row as well, so that every row starts from the unstyled application.
    void cleanup() { qApp->setStyleSheet(QString()); }

    void textsAndLayout()
    {
        Page p;
        QCOMPARE(p.unlock->fullText(), QStringLiteral("UNLOCK"));
        QCOMPARE(p.logout->fullText(), QStringLiteral("LOGOUT"));
        QCOMPARE(p.logout->property("type").toString(), QStringLiteral("link"));
        QCOMPARE(p.pin->placeholderText(), QStringLiteral("PIN code"));
        QCOMPARE(p.pin->echoMode(), QLineEdit::Password);
        QCOMPARE(p.answer->text(), QStringLiteral("Server answer will be here"));
        QCOMPARE(p.page.property("type").toString(), QStringLiteral("blue"));
        // In milliseconds, so the page waits half a minute by default.
        QCOMPARE(p.page.answerTimeout(), 30000);
        // Positions mean something only once the page has been shown and laid out.
        p.showActive();
        // Top to bottom: PIN field, unlock, log out, answer.
        QVERIFY(p.pin->y() < p.unlock->y() && p.unlock->y() < p.logout->y() && p.logout->y() < p.answer->y());
        QCOMPARE(p.pin->y(), 92);
    }

    void typing_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("length");
        QTest::newRow("digits") << "1234" << 4;
        // Characters are judged one at a time: the letters go and the two digits around them stay.
        QTest::newRow("letters dropped") << "1a2b" << 2;
        QTest::newRow("no fifth digit") << "123456" << 4;
    }

    void typing()
    {
        QFETCH(QString, typed);
        QFETCH(int, length);
        Page p;
        QTest::keyClicks(p.pin, typed);
        QCOMPARE(p.pin->text().length(), length);
    }

    void submit_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("four digits") << "4321" << true << QByteArray("4321");
        // Unlike too few digits, an empty field is sent, as a null buffer that the slot records as
        // an empty array.
        QTest::newRow("empty field") << "" << true << QByteArray();
        QTest::newRow("three digits refused") << "123" << false << QByteArray();
    }

    void submit()
    {
        QFETCH(QString, typed);
        QFETCH(bool, sent);
        QFETCH(QByteArray, bytes);
        Page p;
        QTest::keyClicks(p.pin, typed);
        p.unlock->click();
        if (!sent) {
            // A refused PIN leaves the digits in place and the inputs enabled, so the missing
            // digit can simply be added.
            QVERIFY(p.entered.isEmpty());
            QCOMPARE(p.answer->text(), QStringLiteral("PIN code must be 4 digits long!"));
            QCOMPARE(p.answerColour(), UiHelpers::statusColor(false));
            QCOMPARE(p.pin->text().length(), typed.length());
            QVERIFY(p.inputsEnabled());
            return;
        }
        QCOMPARE(p.entered, QList<QByteArray>{bytes});
        // Once sent, the PIN must not stay in the field.
        QVERIFY(p.pin->text().isEmpty());
        QVERIFY(p.inputsDisabled());
        QVERIFY(p.page.isWaitingForAnswer());
    }

    // Without an answer the inputs come back with a clear text; an answer
    // with lock set changes the text only and the wait goes on.
    void noAnswerGivesTheInputsBack()
    {
        Page p;
        // Set before the click, since the click starts the wait. 50 ms replace the usual 30
        // seconds.
        p.page.setAnswerTimeoutForTesting(50);
        QTest::keyClicks(p.pin, QStringLiteral("1111"));
        p.unlock->click();
        p.page.setAnswer(QStringLiteral("Please wait"), true, true);
        QVERIFY(p.inputsDisabled());
        QVERIFY(p.page.isWaitingForAnswer());
        // Nothing else in the test unlocks the page, so the inputs can come back only through the
        // timeout.
        QTRY_VERIFY(p.inputsEnabled());
        QCOMPARE(p.answer->text(), QStringLiteral("The server does not respond"));
        QCOMPARE(p.answerColour(), UiHelpers::statusColor(false));
        p.page.setAnswer(QStringLiteral("Wrong PIN"), false); // a late answer shows as usual
        QCOMPARE(p.answer->text(), QStringLiteral("Wrong PIN"));
    }

    void answerEndsTheWait()
    {
        Page p;
        // Starts the wait directly, without a PIN being sent.
        p.page.disableInput();
        QVERIFY(p.page.isWaitingForAnswer());
        // Without the third argument the answer does not lock, so it ends the wait.
        p.page.setAnswer(QStringLiteral("Unlocked"), true);
        QVERIFY(!p.page.isWaitingForAnswer());
        QVERIFY(p.inputsEnabled());
        QCOMPARE(p.answerColour(), UiHelpers::statusColor(true));
    }

    void enterKey_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("waiting");
        QTest::addColumn<int>("pins");
        QTest::addColumn<int>("logouts");
        QTest::newRow("in the PIN field") << "pin" << false << 1 << 0;
        QTest::newRow("on LOGOUT") << "logout" << false << 0 << 1;
        // Four valid digits are typed in this row too, so it is the wait that holds Return back.
        QTest::newRow("while waiting") << "pin" << true << 0 << 0;
    }

    void enterKey()
    {
        QFETCH(QString, focus);
        QFETCH(bool, waiting);
        QFETCH(int, pins);
        QFETCH(int, logouts);
        Page p;
        QSignalSpy logout(&p.page, &PinWidget::logout);
        // Without an active window setFocus() would not take effect, and the key would go to the
        // wrong widget.
        p.showActive();
        QTest::keyClicks(p.pin, QStringLiteral("9876"));
        if (focus == QLatin1String("logout"))
            p.logout->setFocus();
        if (waiting)
            p.page.disableInput();
        // Return goes to the widget that has the focus, as from a real keyboard. Disabling the
        // inputs can leave no widget focused, and then the page itself gets the key.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &p.page, Qt::Key_Return);
        // Lets queued calls and events run before counting; otherwise a count of zero could pass
        // merely because the work had not been done yet.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QCOMPARE(p.entered.size(), pins);
        QCOMPARE(logout.count(), logouts);
        if (logouts)
            QVERIFY(p.pin->text().isEmpty()); // LOGOUT wipes the field
    }

    void focusReturnsToThePinField()
    {
        Page p;
        p.showActive();
        // The focus is moved away first, so the PIN field has to win it back.
        p.logout->setFocus();
        // A point near the corner of the page, away from the inputs.
        QTest::mouseClick(&p.page, Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(p.pin->hasFocus());
        p.logout->setFocus();
        // The second way back: the event Qt sends when the window becomes active, here sent by
        // hand.
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(&p.page, &activate);
        QTRY_VERIFY(p.pin->hasFocus());
    }

    // Every status text of the login and PIN pages reads at 4.5:1 at least
    // against what is drawn behind it, in both styles.
    void statusTextsAreReadable_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("pinPage");
        QTest::addColumn<bool>("ok");
        // Two styles, two pages and two outcomes make eight rows, each with its own name in the
        // log.
        for (const char* style : {":/qss/mainstyle.css", ":/qss/mainstyle_dark.css"})
            for (bool pinPage : {false, true})
                for (bool ok : {false, true})
                    QTest::addRow("%s %s %s", style, pinPage ? "pin" : "login", ok ? "ok" : "failure")
                        << style << pinPage << ok;
    }

    void statusTextsAreReadable()
    {
        QFETCH(QString, style);
        QFETCH(bool, pinPage);
        QFETCH(bool, ok);
        const QString sheet = styleSheet(style);
        // With an empty sheet the colours of the platform would be measured instead of those of
        // the style.
        QVERIFY(!sheet.isEmpty());
        qApp->setStyleSheet(sheet);
        // Held as QWidget because the page type differs by row; the casts below use the same flag,
        // so they always go back to the type that was created.
        std::unique_ptr<QWidget> page(pinPage ? static_cast<QWidget*>(new PinWidget)
                                              : static_cast<QWidget*>(new LoginWindow));
        page->resize(210, 600);
        auto* label = page->findChild<QLabel*>(QStringLiteral("answerLabel"));
        if (pinPage)
            static_cast<PinWidget*>(page.get())->setAnswer(QStringLiteral("Wrong PIN code"), ok);
        else
            static_cast<LoginWindow*>(page.get())->setAnswer(QStringLiteral("Wrong password"), ok);
        page->show();
        const QImage image = page->grab().toImage();
        // geometry() is relative to the label's parent, so these coordinates fit the picture of
        // the page as long as the label lies directly on it.
        const QRect box = label->geometry();
        // Sample the backdrop inside the label's padding, left of the text.
        const QColor behind = image.pixelColor(box.left() + 14 + 8, box.center().y());
        const QColor text = label->palette().color(label->foregroundRole());
        QVERIFY2(contrast(text, behind) >= 4.5,
                 qPrintable(QStringLiteral("%1 on %2: %3").arg(text.name(), behind.name()).arg(contrast(text, behind))));
    }

    // LOGOUT on the PIN page is a link on the page's own colours, in both
    // styles: nothing is drawn behind it, and its text reads at 4.5:1.
    void logoutIsALink_data() { profileNameIsReadable_data(); }

    void logoutIsALink()
    {
        QFETCH(QString, style);
        qApp->setStyleSheet(styleSheet(style));
        PinWidget page;
        page.resize(210, 600);
        page.show();
        auto* logout = page.findChild<QPushButton*>(QStringLiteral("newAccountButton"));
        QVERIFY(logout && logout->isVisible());
        QCOMPARE(logout->text(), QStringLiteral("LOGOUT"));
        // Left of the text, inside the button, against the page's own backdrop.
        const QPoint probe(logout->geometry().left() + 3, logout->geometry().center().y());
        const QColor drawn = page.grab().toImage().pixelColor(probe);
        QImage backdrop(page.size(), QImage::Format_ARGB32);
        // Leaving out the flag for drawing children paints the page without the button, so the
        // same pixel shows what lies behind it.
        page.render(&backdrop, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        const QColor behind = backdrop.pixelColor(probe);
        // name() holds red, green and blue only, so a difference in alpha does not count.
        QCOMPARE(drawn.name(), behind.name());
        const QColor text = logout->palette().color(QPalette::ButtonText);
        QVERIFY2(contrast(text, behind) >= 4.5,
                 qPrintable(QStringLiteral("%1 on %2: %3").arg(text.name(), behind.name()).arg(contrast(text, behind))));
    }

    // The own name in the contact page's header reads at 4.5:1 at least
    // against the page drawn behind it, in both styles.
    void profileNameIsReadable_data()
    {
        // The tests for the LOGOUT link and the New chat heading use these rows too, so a change
        // to the column or the rows affects all three.
        QTest::addColumn<QString>("style");
        QTest::newRow("light") << ":/qss/mainstyle.css";
        QTest::newRow("dark") << ":/qss/mainstyle_dark.css";
    }

    void profileNameIsReadable()
    {
        QFETCH(QString, style);
        qApp->setStyleSheet(styleSheet(style));
        // Inside a window, as in the main window's page stack (a window of
        // its own would fill its backdrop anyway).
        QWidget window;
        // The window owns the page and deletes it.
        auto* page = new ContactListPage(&window);
        page->setProfileText(QStringLiteral("alice"));
        page->resize(210, 600);
        window.resize(210, 600);
        window.show();
        auto* name = page->findChild<QPushButton*>(QStringLiteral("profileButton"));
        QVERIFY(name);
        // The page sits at the window's origin, so positions inside the page are also positions in
        // this picture.
        const QImage image = window.grab().toImage();
        // Right of the text, inside the button: the backdrop of the name.
        const QColor behind = image.pixelColor(name->geometry().right() - 4, name->geometry().center().y());
        const QColor text = name->palette().color(QPalette::ButtonText);
        QVERIFY2(contrast(text, behind) >= 4.5,
                 qPrintable(QStringLiteral("%1 on %2: %3").arg(text.name(), behind.name()).arg(contrast(text, behind))));
    }

    // The heading of the New chat dialog reads at 4.5:1 at least against the
    // dialog's page colour, in both styles.
    void newChatHeadingIsReadable_data() { profileNameIsReadable_data(); }

    void newChatHeadingIsReadable()
    {
        QFETCH(QString, style);
        qApp->setStyleSheet(styleSheet(style));
        CreateChatWindow dialog(nullptr, false);
        dialog.show();
        QLabel* heading = nullptr;
        // The heading is recognised by its text. Searching direct children only makes sure that
        // its geometry is in the dialog's coordinates, which are those of the picture taken below.
        for (QLabel* label : dialog.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
            if (label->text().contains(QLatin1String("group chat")))
                heading = label;
        QVERIFY(heading);
        const QImage image = dialog.grab().toImage();
        // Left of the text: the page behind the heading.
        const QColor behind = image.pixelColor(4, heading->geometry().center().y());
        const QColor text = heading->palette().color(heading->foregroundRole());
        QVERIFY2(contrast(text, behind) >= 4.5,
                 qPrintable(QStringLiteral("%1 on %2: %3").arg(text.name(), behind.name()).arg(contrast(text, behind))));
    }
};

VARNO_REGISTER_TEST(TestPinWidget)
#include "tst_pinwidget.moc"
