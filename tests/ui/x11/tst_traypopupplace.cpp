// The popup stack on a real X display with a system tray whose icon sits in
// the bottom-right corner, where the stack would stand.
#include "core/GlobalSettings.h"
#include "core/Resources.h"
#include "ui/main/MainWindow.h"
#include "ui/main/Popup.h"
#include "ui/main/TrayPopupWidget.h"

#include "tests/support/TempAppDir.h"
#include "tests/support/TestRegistry.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QtTest>
#include "tests/support/Waits.h"

class TestTrayPopupPlace : public QObject
{
    Q_OBJECT

private slots:
    // The stack stands on the tray icon, its right edge at the screen's.
    void stackStaysAboveTheTrayIcon()
    {
        TempAppDir dir;
        Resources::init();
        GlobalSettings settings;
        QProcess tray;
        tray.start(QStringLiteral("trayer"),
                   {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                    QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                    QStringLiteral("--width"), QStringLiteral("24"), QStringLiteral("--heighttype"),
                    QStringLiteral("pixel"), QStringLiteral("--height"), QStringLiteral("24"),
                    QStringLiteral("--transparent"), QStringLiteral("false")});
        QVERIFY2(tray.waitForStarted(TestWait::kEvent), "trayer did not start");
        QTRY_VERIFY(QSystemTrayIcon::isSystemTrayAvailable());
        {
            MainWindow window;
            window.setSettings(&settings);
            QSystemTrayIcon* icon = window.findChild<QSystemTrayIcon*>();
            QVERIFY(icon);
            const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
            // The icon is docked into the tray at the screen's bottom-right corner.
            QTRY_VERIFY(icon->geometry().isValid() && icon->geometry().bottom() >= area.bottom() - 1
                        && icon->geometry().right() >= area.right() - 1);
            window.popups()->setTimeToClose(0);
            window.popups()->addPopup(QStringLiteral("Bob"), QStringLiteral("hi"));
            QTRY_COMPARE(window.popups()->geometry().bottom(), icon->geometry().top() - 1);
            QCOMPARE(window.popups()->geometry().right(), area.right());
            QCOMPARE(window.popups()->height(), Popup::popupHeight + 45);
            window.popups()->clear();
        }
        tray.terminate();
        QVERIFY(tray.waitForFinished(TestWait::kEvent));
    }
};

VARNO_REGISTER_TEST(TestTrayPopupPlace)
#include "tst_traypopupplace.moc"
