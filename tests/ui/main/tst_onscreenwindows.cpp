// Windows and dialogs open whole on their screen, title bar included: the
// application-wide keeper on the geometry alone, then on real windows shown
// the way the program shows them.
#include "ui/main/OnScreenWindows.h"

#include "tests/support/TestRegistry.h"
#include "tests/ui/main/MainMenuFixture.h"
#include "ui/dialogs/CreateChatWindow.h"
#include "ui/dialogs/DevicesWindow.h"
#include "ui/dialogs/WaitingDialog.h"
#include "ui/dialogs/WorkWaiter.h"
#include "ui/main/UiHelpers.h"

#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include <functional>

class TestOnScreenWindows : public QObject
{
    Q_OBJECT

    OnScreenWindows m_keeper;

    static QRect room() { return QGuiApplication::primaryScreen()->availableGeometry(); }

    // The window with its frame fits the screen.
    static bool whole(const QWidget& window) { return room().contains(window.frameGeometry()); }

    static QString describe(const QWidget& window)
    {
        const QRect g = window.frameGeometry();
        return QStringLiteral("%1 at %2,%3 %4x%5 on %6x%7")
            .arg(QString::fromLatin1(window.metaObject()->className()))
            .arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height())
            .arg(room().width()).arg(room().height());
    }

private slots:
    void initTestCase() { qApp->installEventFilter(&m_keeper); }
    void cleanupTestCase() { qApp->removeEventFilter(&m_keeper); }

    void fitted_data()
    {
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QRect>("result");
        // On a 1024x768 screen; the frame takes 4 pixels left, right and below, 32 above.
        QTest::newRow("inside stays") << QRect(100, 100, 400, 300) << QSize() << QRect(100, 100, 400, 300);
        QTest::newRow("off the left edge") << QRect(-95, 200, 400, 150) << QSize() << QRect(4, 200, 400, 150);
        QTest::newRow("below the bottom") << QRect(300, 70, 500, 728) << QSize() << QRect(300, 36, 500, 728);
        QTest::newRow("taller than the screen") << QRect(300, 60, 500, 900) << QSize() << QRect(300, 32, 500, 732);
        QTest::newRow("wider than the screen") << QRect(0, 40, 1200, 300) << QSize() << QRect(4, 40, 1016, 300);
        QTest::newRow("minimum above the room") << QRect(0, 0, 300, 800) << QSize(300, 800)
                                                << QRect(4, 32, 300, 800);
    }
    void fitted()
    {
        QFETCH(QRect, geometry);
        QFETCH(QSize, minimum);
        QFETCH(QRect, result);
        QCOMPARE(OnScreenWindows::fitted(geometry, minimum, OnScreenWindows::assumedFrame(), QRect(0, 0, 1024, 768)),
                 result);
    }

    // The long-lived windows of the main window, shown as the main window
    // shows them, with the main window at either edge of the screen.
    void mainWindowsOpenWhole_data()
    {
        QTest::addColumn<int>("mainX");
        QTest::newRow("main window at the left edge") << 0;
        QTest::newRow("main window at the right edge") << room().width() - 210;
    }
    void mainWindowsOpenWhole()
    {
        QFETCH(int, mainX);
        MainMenuFixture menu;
        QWidget& main = menu.main;
        SettingsDialog& settings = menu.settings;
        ProxySettingsWindow& proxy = menu.proxy;
        MainMenuActions& actions = menu.actions;
        DevicesWindow devices;
        CreateChatWindow createChat;
        main.setGeometry(mainX, 0, 210, room().height());
        main.show();
        QVERIFY2(whole(main), qPrintable(describe(main)));
        const QList<std::pair<QWidget*, std::function<void()>>> windows{
            {&settings, [&] { actions.showSettings(); }},
            {&devices, [&] { UiHelpers::showCentredOver(&devices, &main); }},
            {&createChat, [&] { UiHelpers::showCentredOver(&createChat, &main); }},
            {&menu.progress, [&] { actions.downloadAllHistory(); }},
        };
        for (const auto& [window, show] : windows) {
            show();
            QVERIFY(window->isVisible());
            QVERIFY2(whole(*window), qPrintable(describe(*window)));
            window->hide();
        }
        // The proxy dialog runs modally.
        bool proxyWhole = false;
        QString proxyShown;
        QTimer::singleShot(0, &proxy, [&] {
            proxyWhole = whole(proxy);
            proxyShown = describe(proxy);
            proxy.reject();
        });
        actions.showProxySettings();
        QVERIFY2(proxyWhole, qPrintable(proxyShown));
    }

    // A window nobody placed keeps its position unset for the window manager
    // (a window manager reads a set one as chosen by the user), even when it
    // must shrink to the screen; a dialog without a place sits over its parent.
    void unplacedWindowsAreLeftToTheWindowManager_data()
    {
        QTest::addColumn<int>("height");
        QTest::newRow("fits the screen") << 300;
        QTest::newRow("taller than the screen") << room().height() + 200;
    }
    void unplacedWindowsAreLeftToTheWindowManager()
    {
        QFETCH(int, height);
        QWidget window;
        window.resize(300, height);
        window.show();
        QVERIFY(!window.testAttribute(Qt::WA_Moved));
        QVERIFY(window.windowHandle());
        QCOMPARE(window.pos(), QPoint(0, 0));
        QVERIFY2(window.height() <= room().height(), qPrintable(describe(window)));

        QWidget parent;
        parent.setGeometry(room().width() - 450, 100, 400, 500);
        parent.show();
        QDialog dialog(&parent);
        dialog.resize(200, qMin(height, room().height() - 100));
        dialog.show();
        const QPoint offset = dialog.geometry().center() - parent.geometry().center();
        QVERIFY2(offset.manhattanLength() < 60, qPrintable(describe(dialog)));
        QVERIFY2(whole(dialog), qPrintable(describe(dialog)));
    }

    // The key-generation wait box, centred over a main window narrower than
    // the box at the screen's left edge.
    void waitBoxOpensWhole()
    {
        QWidget main;
        main.setGeometry(0, 0, 210, 600);
        main.show();
        WorkWaiter waiter;
        waiter.arm();
        bool boxWhole = false;
        QString shown;
        QTimer::singleShot(0, this, [&] {
            if (QWidget* box = qobject_cast<WaitingDialog*>(QApplication::activeModalWidget())) {
                boxWhole = whole(*box);
                shown = describe(*box);
            }
            waiter.finish();
        });
        waiter.wait(QStringLiteral("Generating keys, please wait"), &main);
        QVERIFY2(boxWhole, qPrintable(shown));
    }
};

VARNO_REGISTER_TEST(TestOnScreenWindows)
#include "tst_onscreenwindows.moc"
