/*
 * Runs a shown DevicesWindow on three devices held in User's static list and checks its cells, its
 * menu and the signals it emits. That shared state is rebuilt before each test and cleared after
 * it. The menu tests follow one path: prepareMenu() at a row's point selects the device,
 * triggering an entry opens a password prompt or a question, and signal spies count what comes
 * out. An open dialog blocks trigger(), so its answer has to be arranged beforehand. Signals with
 * a password carry a heap buffer that the test itself wipes and frees.
 */
#include "model/Device.h"
#include "model/User.h"
#include "tests/support/BoxAnswer.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/TestRegistry.h"
#include "ui/dialogs/DevicesWindow.h"
#include "ui/dialogs/SecureInputDialog.h"
#include "ui/dialogs/SecureLineEdit.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

#include <sodium.h>
#include "tests/support/Waits.h"

namespace {

// One flag sets both online and logged in; only the tests of pushed states make the two differ. A
// lastLogin of 0 leaves the last-login cell empty.
QSharedPointer<Device> device(quint32 id, const QString& name, bool locked, bool online, quint32 lastLogin)
{
    auto d = QSharedPointer<Device>::create();
    d->setId(id);
    d->setName(name);
    d->setDescription(name + QStringLiteral(" info"));
    d->setIp(QStringLiteral("127.0.0.%1").arg(id));
    d->setLocked(locked);
    d->setOnline(online);
    d->setLoggedIn(online);
    d->setTimeCreated(1700000000);
    d->setTimeLastAuthorized(lastLogin);
    return d;
}

// Answers the next password prompt with `password`, or cancels it when
// empty; the answering stops when the returned handle goes.
std::shared_ptr<std::function<void()>> answerPassword(const QByteArray& password)
{
    const auto attempt = std::make_shared<std::function<void()>>();
    // The function refers to itself through a weak pointer. A shared one would make it own itself,
    // so it would never be freed and dropping the handle would not stop the retries.
    const std::weak_ptr<std::function<void()>> weak = attempt;
    *attempt = [weak, password] {
        // The cast gives null both when no modal widget is open and when it is some other dialog;
        // in either case the next try comes 10 ms later, as long as the caller still holds the
        // handle.
        auto* prompt = qobject_cast<SecureInputDialog*>(QApplication::activeModalWidget());
        if (!prompt) {
            if (const auto next = weak.lock())
                QTimer::singleShot(10, *next);
            return;
        }
        if (password.isEmpty()) {
            prompt->reject();
            return;
        }
        // Typing goes through the prompt's own entry field, and accept() then ends the modal loop
        // so that the blocked trigger() can return.
        QTest::keyClicks(prompt->entry(), QString::fromLatin1(password));
        prompt->accept();
    };
    // Nothing runs yet: the first attempt waits for an event loop to turn, which is normally the
    // one the prompt starts.
    QTimer::singleShot(0, *attempt);
    return attempt;
}

// Reads the pointer at index `at` and its length at the index after it, copies the bytes, then
// wipes and frees the buffer. The spy stores only the pointer, so this may be called once per
// recorded signal. A null buffer of length 0 yields an empty array, and deleting null does
// nothing.
QByteArray takeBuffer(const QList<QVariant>& args, int at)
{
    // Registered by name only: read from the variant's storage.
    char* buffer = *static_cast<char* const*>(args.at(at).constData());
    const int length = args.at(at + 1).toInt();
    const QByteArray bytes(buffer, length);
    if (buffer)
        sodium_memzero(buffer, size_t(length));
    delete[] buffer;
    return bytes;
}

} // namespace

class TestDevicesWindow : public QObject
{
    Q_OBJECT

    DevicesWindow* window = nullptr;

    // Gives the middle of the row in the table's viewport coordinates, which is what prepareMenu()
    // is given throughout.
    QPoint rowPoint(int row) const
    {
        QTreeWidget* table = window->table();
        return table->visualItemRect(table->topLevelItem(row)).center();
    }
    // Covers the first four entries: delete, log out, lock and unlock. The fifth, at index 4, is
    // the switch that prevents new devices, and it is checked separately.
    QList<bool> enabled() const
    {
        QList<bool> states;
        for (QAction* a : window->menu()->actions().mid(0, 4))
            states << a->isEnabled();
        return states;
    }
    // Looks a row up by device id so that tests do not depend on the order of the table. The id
    // must belong to a listed device, as the loop stops only on a match.
    int rowOf(uint id) const
    {
        int row = 0;
        while (window->table()->topLevelItem(row)->data(0, Qt::UserRole).toUInt() != id)
            ++row;
        return row;
    }
    QAction* entry(int index) const { return window->menu()->actions().at(index); }

private slots:
    void init()
    {
        // The spies can store a char* argument only if its type is known to the meta-type system,
        // so it is registered before any spy is made.
        qRegisterMetaType<char*>("char*");
        User::clearMyDevices();
        User::setMyDeviceId(1);
        User::setNewDevicesAllowed(true);
        User::addMyDevice(device(1, QStringLiteral("laptop"), false, true, 1700000100));
        User::addMyDevice(device(2, QStringLiteral("desk"), true, false, 0));
        User::addMyDevice(device(3, QStringLiteral("phone"), false, false, 1700000200));
        window = new DevicesWindow;
        window->show();
        // Fills the table from User's list, so the devices have to be added before this call.
        window->onDevicesUpdated();
    }
    void cleanup()
    {
        delete window;
        User::clearMyDevices();
        User::setMyDeviceId(0);
    }

    void tableShowsEveryDevice()
    {
        QTreeWidget* table = window->table();
        QCOMPARE(table->topLevelItemCount(), 3);
        QStringList ids;
        for (int i = 0; i < 3; ++i)
            ids << table->topLevelItem(i)->text(0);
        ids.sort();
        QCOMPARE(ids, (QStringList{"1 (Current device)", "2 (Locked)", "3"}));
        for (int i = 0; i < 3; ++i) {
            const QTreeWidgetItem* row = table->topLevelItem(i);
            const uint id = row->data(0, Qt::UserRole).toUInt();
            QCOMPARE(row->text(1), id == 1 ? QStringLiteral("online") : QStringLiteral("offline"));
            QCOMPARE(row->text(2), id == 1 ? QStringLiteral("Yes") : QStringLiteral("No"));
            // Only device 2 was created with a last login of 0, so only its cell is blank.
            QCOMPARE(row->text(6).isEmpty(), id == 2);
            // Checking the length alone keeps the test independent of the machine's time zone.
            QCOMPARE(row->text(7).size(), 19); // dd-MM-yyyy hh:mm:ss
            QCOMPARE(row->data(1, Qt::UserRole).toBool(), id == 2);
        }
        // The switch shows the opposite of User's setting: new devices are allowed, so preventing
        // them is unchecked.
        QVERIFY(!entry(4)->isChecked());
    }

    void columnsHoldTheirWholeTexts()
    {
        QTreeWidget* table = window->table();
        const QFontMetrics metrics(table->font());
        for (int i = 0; i < table->topLevelItemCount(); ++i) {
            for (int column = 0; column < table->columnCount(); ++column) {
                const QString text = table->topLevelItem(i)->text(column);
                // The bare text width is a lower bound, as cell margins are not counted; on
                // failure the message names the text that does not fit.
                QVERIFY2(table->columnWidth(column) >= metrics.horizontalAdvance(text), qPrintable(text));
            }
        }
    }

    void menuActsOnTheDeviceUnderThePointer_data()
    {
        QTest::addColumn<uint>("device");
        QTest::addColumn<bool>("online"); // signed in on the connection
        QTest::addColumn<QList<bool>>("states"); // delete, log out, lock, unlock
        // The device the program runs on gets none of the four actions, even while online.
        QTest::newRow("own device") << 1u << true << QList<bool>{false, false, false, false};
        QTest::newRow("locked one") << 2u << true << QList<bool>{true, true, false, true};
        QTest::newRow("unlocked one") << 3u << true << QList<bool>{true, true, true, false};
        // The requests would be lost: none is offered, nor preventing new devices.
        QTest::newRow("locked one, offline") << 2u << false << QList<bool>{false, false, false, false};
        QTest::newRow("unlocked one, offline") << 3u << false << QList<bool>{false, false, false, false};
    }

    void menuActsOnTheDeviceUnderThePointer()
    {
        QFETCH(uint, device);
        QFETCH(bool, online);
        QFETCH(QList<bool>, states);
        window->setServerReachable(online);
        window->prepareMenu(rowPoint(rowOf(device)));
        // The id is a signed 64-bit value, so -1 can mean "no device" without clashing with any
        // 32-bit id.
        QCOMPARE(window->menuDeviceId(), qint64(device));
        QCOMPARE(enabled(), states);
        // Unlike the other four, this entry depends on the connection alone and not on the row.
        QCOMPARE(entry(4)->isEnabled(), online);
        // Beside the rows, what was picked before is no longer acted on.
        window->prepareMenu(QPoint(5, window->table()->viewport()->height() - 2));
        QCOMPARE(window->menuDeviceId(), qint64(-1));
        QCOMPARE(enabled(), (QList<bool>{false, false, false, false}));
        QSignalSpy unlocked(window, &DevicesWindow::unlockDevice);
        // A disabled action ignores trigger(), so device 2 or 3 from the first prepareMenu() must
        // not be unlocked.
        entry(3)->trigger();
        QCOMPARE(unlocked.count(), 0);
    }

    void questionsGuardUnlockAndLogOut_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("emitted");
        QTest::newRow("unlock yes") << 3 << int(QMessageBox::Yes) << 1;
        QTest::newRow("unlock no") << 3 << int(QMessageBox::No) << 0;
        QTest::newRow("log out yes") << 1 << int(QMessageBox::Yes) << 1;
        QTest::newRow("log out no") << 1 << int(QMessageBox::No) << 0;
    }

    void questionsGuardUnlockAndLogOut()
    {
        QFETCH(int, action);
        QFETCH(int, answer);
        QFETCH(int, emitted);
        // Device 2 is locked, so its row offers both unlock and log out and can serve all four
        // cases.
        window->prepareMenu(rowPoint(rowOf(2)));
        QSignalSpy unlocked(window, &DevicesWindow::unlockDevice);
        QSignalSpy loggedOut(window, &DevicesWindow::closeSessionDevice);
        // The trigger runs inside the helper because the question blocks until it is answered. The
        // returned text shows that the user was asked about the right device.
        const QString asked = BoxAnswer::answer(QMessageBox::StandardButton(answer), [&] { entry(action)->trigger(); });
        QVERIFY(asked.contains(QStringLiteral("device 2")));
        QSignalSpy& spy = action == 3 ? unlocked : loggedOut;
        QCOMPARE(spy.count(), emitted);
        if (emitted)
            QCOMPARE(spy.at(0).at(0).toUInt(), 2u);
        // The signal of the other action must stay silent.
        QCOMPARE((action == 3 ? loggedOut : unlocked).count(), 0);
    }

    void passwordGuardsDeleteAndLock_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<QByteArray>("password");
        QTest::newRow("delete") << 0 << QByteArray("sunflower-42");
        QTest::newRow("delete cancelled") << 0 << QByteArray();
        QTest::newRow("lock") << 2 << QByteArray("sunflower-42");
        QTest::newRow("lock cancelled") << 2 << QByteArray();
    }

    void passwordGuardsDeleteAndLock()
    {
        QFETCH(int, action);
        QFETCH(QByteArray, password);
        // Device 3 is neither the own device nor locked, so delete and lock are both enabled.
        window->prepareMenu(rowPoint(rowOf(3)));
        QSignalSpy deleted(window, &DevicesWindow::deleteDevice);
        QSignalSpy locked(window, &DevicesWindow::lockDevice);
        // Must come before trigger(), which does not return while the prompt is open. Keeping the
        // handle in a variable keeps the retries alive until then.
        const auto answering = answerPassword(password);
        entry(action)->trigger();
        QSignalSpy& spy = action == 0 ? deleted : locked;
        QCOMPARE(spy.count(), password.isEmpty() ? 0 : 1);
        QCOMPARE((action == 0 ? locked : deleted).count(), 0);
        if (!password.isEmpty()) {
            QCOMPARE(spy.at(0).at(0).toUInt(), 3u);
            // Argument 0 is the device id, 1 the buffer and 2 its length.
            QCOMPARE(takeBuffer(spy.at(0), 1), password);
        }
    }

    void preventingNewDevicesAsksOnlyToSwitchOn_data()
    {
        QTest::addColumn<bool>("allowedBefore");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<int>("emitted");
        QTest::addColumn<bool>("checkedAfter");
        QTest::newRow("switch on") << true << QByteArray("sunflower-42") << 1 << true;
        QTest::newRow("switch on cancelled") << true << QByteArray() << 0 << false;
        // Switching off starts with new devices forbidden. It asks for nothing, emits once with an
        // empty password and ends unchecked.
        QTest::newRow("switch off") << false << QByteArray() << 1 << false;
    }

    void preventingNewDevicesAsksOnlyToSwitchOn()
    {
        QFETCH(bool, allowedBefore);
        QFETCH(QByteArray, password);
        QFETCH(int, emitted);
        QFETCH(bool, checkedAfter);
        User::setNewDevicesAllowed(allowedBefore);
        // Brings the entry's check mark in line with the setting just changed, so that trigger()
        // toggles it from the right state.
        window->onDevicesUpdated();
        QSignalSpy switched(window, &DevicesWindow::lockAllDevices);
        const auto answering = allowedBefore ? answerPassword(password) : nullptr;
        entry(4)->trigger();
        QCOMPARE(switched.count(), emitted);
        // trigger() flips the check mark before the password is asked, so after a cancel the
        // window has to flip it back: unchecked, checked, unchecked.
        QCOMPARE(entry(4)->isChecked(), checkedAfter);
        if (emitted) {
            // The first argument is the new state of the lock, which is true exactly when new
            // devices were allowed before.
            QCOMPARE(switched.at(0).at(0).toBool(), allowedBefore);
            QCOMPARE(takeBuffer(switched.at(0), 1), password);
        }
    }

    // The connection goes while the password or the question is open: after
    // OK nothing is sent (the request would be lost), and a box says why.
    void connectionLostWhileAskedSendsNothing_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<uint>("device");
        QTest::newRow("delete") << 0 << 3u;
        QTest::newRow("log out") << 1 << 3u;
        QTest::newRow("lock") << 2 << 3u;
        QTest::newRow("unlock") << 3 << 2u;
        QTest::newRow("prevent new devices") << 4 << 3u;
    }

    void connectionLostWhileAskedSendsNothing()
    {
        QFETCH(int, action);
        QFETCH(uint, device);
        window->setServerReachable(true);
        window->prepareMenu(rowPoint(rowOf(device)));
        // Guards against an empty success: a disabled entry would ignore the trigger and the
        // signal counts would be 0 anyway.
        QVERIFY2(entry(action)->isEnabled(), qPrintable(entry(action)->text()));
        QSignalSpy deleted(window, &DevicesWindow::deleteDevice);
        QSignalSpy loggedOut(window, &DevicesWindow::closeSessionDevice);
        QSignalSpy locked(window, &DevicesWindow::lockDevice);
        QSignalSpy unlocked(window, &DevicesWindow::unlockDevice);
        QSignalSpy preventing(window, &DevicesWindow::lockAllDevices);
        QStringList refusals;
        {
            // Handles each dialog as it appears. A password prompt or a box with a Yes button is
            // the request itself, so the connection is cut before it is confirmed. A box without
            // Yes is the refusal, whose text is kept. Other dialogs are rejected so that the test
            // cannot hang on them. The enclosing block ends the watch right after the trigger.
            const ModalAnswer::Watch watch = ModalAnswer::each<QDialog>([&](QDialog* dialog) {
                if (auto* prompt = qobject_cast<SecureInputDialog*>(dialog)) {
                    QTest::keyClicks(prompt->entry(), QStringLiteral("sunflower-42"));
                    window->setServerReachable(false);
                    prompt->accept();
                } else if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
                    if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
                        window->setServerReachable(false);
                        yes->click();
                    } else {
                        refusals << box->text();
                        box->button(QMessageBox::Ok)->click();
                    }
                } else {
                    dialog->reject();
                }
            });
            entry(action)->trigger();
        }
        for (const QSignalSpy* spy : {&deleted, &loggedOut, &locked, &unlocked, &preventing})
            QCOMPARE(spy->count(), 0);
        // Comparing the whole list also proves that the refusal appears exactly once.
        QCOMPARE(refusals,
                 QStringList{QStringLiteral("Varno is offline: nothing was changed. Try again once Varno is online.")});
        // For the last case the trigger had already checked the switch, so it must have been put
        // back.
        QVERIFY(!entry(4)->isChecked());
    }

    void renamingEmitsTheNewName()
    {
        QSignalSpy renamed(window, &DevicesWindow::changeDeviceName);
        // Refilling the table changes every cell from code, and that must not be taken for a
        // rename.
        window->onDevicesUpdated();
        QCOMPARE(renamed.count(), 0);
        QTreeWidgetItem* row = window->table()->topLevelItem(0);
        // Column 3 holds the name. Setting its text raises the same item change as finishing an
        // edit would.
        row->setText(3, QStringLiteral("new name"));
        QCOMPARE(renamed.count(), 1);
        QCOMPARE(renamed.at(0).at(0).toULongLong(), qulonglong(row->data(0, Qt::UserRole).toUInt()));
        QCOMPARE(renamed.at(0).at(1).toString(), QStringLiteral("new name"));
    }

    void pushedStatesChangeOneRow()
    {
        // Being online implies being logged in, but not the reverse. Device 3 gets only the
        // activity push, yet column 2 must read Yes as well; device 2 gets only a session and
        // stays offline.
        window->setDeviceActivity(3, true);
        window->setDeviceSess(2, true);
        for (int i = 0; i < 3; ++i) {
            const QTreeWidgetItem* row = window->table()->topLevelItem(i);
            const uint id = row->data(0, Qt::UserRole).toUInt();
            QCOMPARE(row->text(1), id == 2 ? QStringLiteral("offline") : QStringLiteral("online"));
            QCOMPARE(row->text(2), QStringLiteral("Yes"));
        }
    }

    // A device going on- or offline changes its cells only: a name being
    // typed on another row stays in its editor.
    void presenceKeepsANameBeingTyped()
    {
        QTreeWidget* table = window->table();
        QTreeWidgetItem* row = table->topLevelItem(0);
        table->editItem(row, 3);
        // The QPointer turns null if the editor is destroyed, so the check after the loop notices
        // a row that was rebuilt.
        QPointer<QLineEdit> editor = table->findChild<QLineEdit*>();
        QVERIFY(editor);
        editor->setText(QStringLiteral("half typ"));
        for (int i = 0; i < 3; ++i) {
            const qlonglong id = table->topLevelItem(i)->data(0, Qt::UserRole).toLongLong();
            // Rows 0 and 2 go online and row 1 offline, so the row being edited changes too.
            window->setDeviceActivity(id, i % 2 == 0);
            window->setDeviceSess(id, false);
        }
        QVERIFY(editor);
        QCOMPARE(editor->text(), QStringLiteral("half typ"));
    }

    // Escape in the list closes the window; Escape in a name's editor only
    // ends the edit.
    void escapeClosesTheWindow()
    {
        QTreeWidget* table = window->table();
        QVERIFY(QTest::qWaitForWindowExposed(window, TestWait::kEvent));
        table->editItem(table->topLevelItem(0), 3);
        QPointer<QLineEdit> editor = table->findChild<QLineEdit*>();
        QVERIFY(editor);
        QTest::keyClick(editor, Qt::Key_Escape);
        QVERIFY(window->isVisible());
        QTest::keyClick(table, Qt::Key_Escape);
        // Retries while events are processed, so the window need not be closed the moment the key
        // is handled.
        QTRY_VERIFY(!window->isVisible());
    }

    void refusedPasswordRestoresTheSwitch()
    {
        User::setNewDevicesAllowed(true);
        // Puts the switch where it would stand after the user turned it on, while User still says
        // that new devices are allowed. The error must set it back to match User.
        entry(4)->setChecked(true);
        const QString said = BoxAnswer::answer(QMessageBox::Ok, [&] { window->onErrorDeviceUpdated(); });
        QCOMPARE(said, QStringLiteral("Incorrect password. Please try again."));
        QVERIFY(!entry(4)->isChecked());
    }
};

VARNO_REGISTER_TEST(TestDevicesWindow)
#include "tst_deviceswindow.moc"
