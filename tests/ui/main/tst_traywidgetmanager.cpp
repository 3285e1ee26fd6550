/*
 * Drives the application's one tray manager through its real entry points, the icon's activated
 * signal and the menu's actions, and reads the outcome from a recording tray widget. The slots
 * share that single manager, so init() resets it ahead of each of them and no widget carries over
 * from one test to the next. Effects of a double click are checked at once, while effects of a
 * menu action need the event loop to run first.
 */
#include "ui/main/TrayWidgetManager.h"

#include "tests/support/TestRegistry.h"
#include "ui/main/TrayWidget.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QtTest>
#include "tests/support/Waits.h"

namespace {

// A tray widget that records what the manager asked of it.
class RecordingWidget : public TrayWidget
{
    Q_OBJECT
public:
    // Kept in call order, because the tests compare it by position as well as by size.
    QStringList calls;
    void activate() override
    {
        calls << QStringLiteral("activate");
        // The next double click must find a visible widget, otherwise it would activate again
        // instead of hiding.
        show();
    }
    void showUpdateButton() override { calls << QStringLiteral("showUpdate"); }
    void hideUpdateButton() override { calls << QStringLiteral("hideUpdate"); }
};

} // namespace

// The shared tray icon: its menu, double clicks and the update forwarding
// act on the one widget it manages, and on nothing before one is set.
class TestTrayWidgetManager : public QObject
{
    Q_OBJECT

    TrayWidgetManager* manager() { return TrayWidgetManager::instance(); }

    // Emits the icon's own signal, so no desktop tray or real mouse is needed.
    void doubleClick() { emit manager()->trayIconObject()->activated(QSystemTrayIcon::DoubleClick); }

    // Matches the exact label and gives null for an unknown one; callers use the result unchecked,
    // so their labels must be among those iconAndMenu() lists.
    QAction* menuAction(const QString& text)
    {
        for (QAction* a : manager()->trayMenu()->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }

private slots:
    void init() { TrayWidgetManager::resetForTesting(); }
    // accessorIsNullAfterDestruction() has already destroyed the manager by now, so
    // destroyInstance() must accept a second call.
    void cleanupTestCase() { TrayWidgetManager::destroyInstance(); }

    void iconAndMenu()
    {
        QCOMPARE(manager()->trayIconObject()->toolTip(), QStringLiteral("Varno"));
        QStringList texts;
        for (QAction* a : manager()->trayMenu()->actions())
            texts << a->text();
        QCOMPARE(texts, (QStringList{"Minimize", "Restore", "Quit"}));
    }

    void nothingHappensWithoutAWidget()
    {
        doubleClick();
        menuAction("Restore")->trigger();
        manager()->showUpdate();
        // Delivers the queued Restore while there is still no widget; without this the test would
        // end before the command arrived.
        QCoreApplication::processEvents();
        QVERIFY(!manager()->currentWidget());
    }

    // A double click restores a hidden widget and hides a shown one; the
    // menu's commands arrive through the event loop.
    void clicksAndMenuActOnTheWidget()
    {
        RecordingWidget widget;
        manager()->setCurrentWidget(&widget);
        doubleClick();
        QCOMPARE(widget.calls, QStringList{"activate"});
        doubleClick();
        QVERIFY(widget.isHidden());
        emit manager()->trayIconObject()->activated(QSystemTrayIcon::Trigger);
        QVERIFY(widget.isHidden());
        menuAction("Restore")->trigger();
        // Still 1 right after the trigger: the command is only queued, and the wait below lets it
        // through.
        QCOMPARE(widget.calls.size(), 1);
        QTRY_COMPARE(widget.calls.size(), 2);
        menuAction("Minimize")->trigger();
        QTRY_VERIFY(widget.isHidden());
        manager()->showUpdate();
        manager()->hideUpdate();
        // Skips the two activate entries, from the first double click and from Restore; hiding
        // leaves no entry.
        QCOMPARE(widget.calls.mid(2), (QStringList{"showUpdate", "hideUpdate"}));
        menuAction("Quit")->trigger();
        QTRY_VERIFY(widget.isRealClose());
    }

    void updateClicksFollowTheCurrentWidget()
    {
        RecordingWidget first;
        RecordingWidget second;
        QSignalSpy clicked(manager(), &TrayWidgetManager::updateClicked);
        manager()->setCurrentWidget(&first);
        manager()->setCurrentWidget(&second);
        emit first.updateClicked();
        // Replacing the widget must also cut the first one's connection, or its click would be
        // counted here.
        QCOMPARE(clicked.count(), 0);
        emit second.updateClicked();
        QCOMPARE(clicked.count(), 1);
    }

    void accessorIsNullAfterDestruction()
    {
        QVERIFY(TrayWidgetManager::instance());
        TrayWidgetManager::destroyInstance();
        // Asking for the instance after destruction must not quietly build a new one.
        QVERIFY(!TrayWidgetManager::instance());
    }
};

VARNO_REGISTER_TEST(TestTrayWidgetManager)
#include "tst_traywidgetmanager.moc"
