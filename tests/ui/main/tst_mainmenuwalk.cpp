/*
 * Opens a MainWindow, triggers entries of its menu bar and of the program menu, and checks the
 * window, box or signal that each one brings. A separate test builds the window in English and in
 * Russian and looks at its texts and at how the menu bar fits. entry() finds an action by its text
 * and shown() looks for an open window of a type. The data rows describe the expected effect as a
 * short word or as a prefix with a text, which entryDoesItsJob() interprets. Login, style sheet
 * and translator belong to the whole program, so the tests that set them also take them back.
 */
#include "ui/main/MainWindow.h"

#include "app/MetaTypes.h"
#include "core/Resources.h"
#include "model/User.h"
#include "tests/support/BoxAnswer.h"
#include "tests/support/TempAppDir.h"
#include "tests/support/TestRegistry.h"
#include "ui/dialogs/CreateChatWindow.h"
#include "ui/dialogs/DevicesWindow.h"
#include "ui/dialogs/HistoryProgressWidget.h"
#include "ui/dialogs/ProxySettingsWindow.h"
#include "ui/dialogs/SettingsDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

#include <memory>
#include "tests/support/Waits.h"

// Every entry of the main menu and the menu bar, picked on a signed-in
// window, does what it says: a window, a box, or a request to the services.
class TestMainMenuWalk : public QObject
{
    Q_OBJECT
    std::unique_ptr<TempAppDir> m_dir;

    // Looks through the bar's own entries first and then the menu of its first entry. The match is
    // on the exact text, so it depends on the language installed; null when nothing matches.
    static QAction* entry(MainWindow& w, const QString& text)
    {
        auto* bar = w.findChild<QMenuBar*>();
        QList<QAction*> all = bar->actions();
        all += bar->actions().at(0)->menu()->actions();
        for (QAction* a : all)
            if (a->text() == text)
                return a;
        return nullptr;
    }

    // A window may be top-level or a child of the main window, so both places are searched. Among
    // the children just the first one found is asked for its visibility.
    template <typename T>
    static bool shown(MainWindow& w)
    {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<T*>(top); found && found->isVisible())
                return true;
        return !w.findChildren<T*>().isEmpty() && w.findChild<T*>()->isVisible();
    }

private slots:
    void initTestCase()
    {
        m_dir = std::make_unique<TempAppDir>();
        Resources::init();
        MetaTypes::registerAll();
        User::setMyLogin(QStringLiteral("walker"));
    }

    // The login is static in User and would still be seen by test classes that run later in the
    // same process.
    void cleanupTestCase() { User::setMyLogin(QString()); }

    // The window speaks the language chosen, and at its first width and at
    // 210 px (the narrowest it opens with) the menu bar shows every entry
    // whole, with the program's style: where the usual spacing is too wide
    // for the words the entries move closer ("compact"), else they keep it.
    void windowInEveryLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("texts");
        // The expected state at 210 px; at the first width neither language may be compact.
        QTest::addColumn<bool>("compactAt210");
        QTest::newRow("English") << "en" << QStringList{"LOG IN", "Create new account", "Search"} << false;
        QTest::newRow("Russian") << "ru" << QStringList{"ВОЙТИ", "Создать учётную запись", "Поиск"} << true;
    }

    void windowInEveryLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, texts);
        QFETCH(bool, compactAt210);
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(":/varno_%1.qm").arg(language)));
        // Has to happen before the window is built, because the texts are translated while its
        // widgets are made.
        QCoreApplication::installTranslator(&translator);
        const QString previousStyle = qApp->styleSheet();
        QFile style(QStringLiteral(":/qss/mainstyle.css"));
        QVERIFY(style.open(QIODevice::ReadOnly));
        qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
        // Findings are gathered and judged after style and translator are taken back, because a
        // failing check leaves the function at once.
        QStringList hidden; // and what is wrong with the bar
        QStringList shown;
        bool compact = false;
        {
            // Lives in a block of its own, so it is destroyed before the style and the translator
            // it uses go away.
            MainWindow w;
            // findChildren() also returns widgets on pages that are not showing, so the log-in
            // form's texts are found whichever page is current.
            for (const auto* button : w.findChildren<QPushButton*>())
                shown << button->text();
            for (const auto* field : w.findChildren<QLineEdit*>())
                shown << field->placeholderText();
            for (const auto* label : w.findChildren<QLabel*>())
                shown << label->text();
            w.show();
            // The entries' geometry can be relied on once the window is laid out and on the
            // screen.
            QVERIFY(QTest::qWaitForWindowExposed(&w, TestWait::kEvent));
            const auto* bar = w.findChild<QMenuBar*>();
            QVERIFY(bar);
            // An entry counts as hidden when any part of it lies outside the bar.
            const auto collectHidden = [&] {
                for (QAction* a : bar->actions())
                    if (!bar->rect().contains(bar->actionGeometry(a)))
                        hidden << QStringLiteral("%1 at %2 px").arg(a->text()).arg(bar->width());
            };
            collectHidden();
            // Read before the resize, since the bar may change its spacing with the width.
            const bool compactFirst = bar->property("compact").toBool();
            w.resize(210, w.height());
            // The bar follows the window's resize through events, so the new width is waited for.
            QTRY_COMPARE_WITH_TIMEOUT(bar->width(), 210, TestWait::kEvent);
            collectHidden();
            compact = bar->property("compact").toBool();
            if (compactFirst)
                hidden << QStringLiteral("compact at the first width");
        }
        qApp->setStyleSheet(previousStyle);
        QCoreApplication::removeTranslator(&translator);
        QVERIFY2(hidden.isEmpty(), qPrintable(hidden.join(", ")));
        QCOMPARE(compact, compactAt210);
        for (const QString& text : texts)
            QVERIFY2(shown.contains(text), qPrintable(text));
    }

    void entryDoesItsJob_data()
    {
        QTest::addColumn<QString>("text");
        // "ask:" and "box:" are followed by the beginning of the expected text; any other word
        // names a window or a signal checked at the end of the test.
        QTest::addColumn<QString>("effect");
        QTest::newRow("devices") << "My devices" << "devices";
        QTest::newRow("group chat") << "Create group chat" << "create chat";
        QTest::newRow("sync") << "Sync chat history" << "sync";
        QTest::newRow("delete all") << "Delete all local history"
                                    << "ask:Delete all local history? You will be able to download it again.";
        QTest::newRow("lock without PIN") << "Lock Varno" << "box:PIN code is not set";
        QTest::newRow("log out") << "Log out" << "logout";
        // The text stops before the number, so the row holds for any version.
        QTest::newRow("about") << "About Varno" << "box:Version: ";
        QTest::newRow("settings") << "Settings" << "settings";
        QTest::newRow("proxy") << "Proxy" << "proxy";
    }

    void entryDoesItsJob()
    {
        QFETCH(QString, text);
        QFETCH(QString, effect);
        MainWindow w;
        // Connected first, then signed in: the entries that need the server are on only after
        // both.
        w.onConnected();
        w.setlogined(true);
        QAction* action = entry(w, text);
        QVERIFY2(action && action->isEnabled(), qPrintable(text));
        QSignalSpy stats(&w, &MainWindow::getMessagesStats);
        QSignalSpy logout(&w, &MainWindow::logout);
        QSignalSpy deleteAll(&w, &MainWindow::deleteAllLocalHistory);
        // "ask:" questions are answered No, "box:" messages Ok.
        if (effect.startsWith(QLatin1String("box:")) || effect.startsWith(QLatin1String("ask:"))) {
            const auto button = effect.startsWith(QLatin1String("ask:")) ? QMessageBox::No : QMessageBox::Ok;
            // trigger() does not return while the box is open, so the answer is arranged around
            // the call.
            const QString box = BoxAnswer::answer(button, [action] { action->trigger(); });
            // mid(4) cuts off "ask:" or "box:", each four characters long.
            QVERIFY2(box.startsWith(effect.mid(4)), qPrintable(box));
            QCOMPARE(deleteAll.count(), 0); // answered No
            return;
        }
        // A window-modal dialog is closed from its own loop.
        QPointer<QWidget> modal;
        // Declared after modal and so destroyed before it: the timer cannot fire into a variable
        // that is gone.
        QTimer closer;
        closer.setSingleShot(true);
        connect(&closer, &QTimer::timeout, [&modal] {
            // Noted before it is rejected, as no dialog is active any more afterwards.
            modal = QApplication::activeModalWidget();
            if (auto* dialog = qobject_cast<QDialog*>(modal.data()))
                dialog->reject();
        });
        // Started before the trigger. If the entry opens a modal dialog, the timer fires in that
        // dialog's loop and lets trigger() return.
        closer.start(0);
        action->trigger();
        // One branch runs per row. The proxy row waits for its value, so the timer also gets its
        // turn when trigger() returned without running a loop.
        if (effect == QLatin1String("devices"))
            QVERIFY(w.devices()->isVisible());
        else if (effect == QLatin1String("create chat"))
            QVERIFY(shown<CreateChatWindow>(w));
        else if (effect == QLatin1String("sync"))
            QVERIFY(w.historyProgressWidget()->isVisible() && stats.count() == 1);
        else if (effect == QLatin1String("logout"))
            QCOMPARE(logout.count(), 1);
        else if (effect == QLatin1String("settings"))
            QVERIFY(w.settings()->isVisible());
        else if (effect == QLatin1String("proxy"))
            QTRY_COMPARE(modal.data(), static_cast<QWidget*>(w.proxySettings()));
    }
};

VARNO_REGISTER_TEST(TestMainMenuWalk)
#include "tst_mainmenuwalk.moc"
