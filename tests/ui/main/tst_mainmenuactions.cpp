/*
 * Calls the main menu's actions on the windows of a fixture, then checks the visibility, place and
 * text of those windows and counts the signals that ask the services for work. The placement
 * functions are checked by themselves from tables of rectangles. Modal boxes and dialogs hold up
 * the call that opens them, so their answers are arranged beforehand through BoxAnswer or
 * ModalAnswer. The fixture's signedIn flag is switched within a test to show that the actions
 * follow the current state. The own login is static state in User, so the test that sets it also
 * clears it.
 */
#include "ui/main/MainMenuActions.h"

#include "model/User.h"
#include "tests/support/BoxAnswer.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/TestRegistry.h"
#include "tests/ui/main/MainMenuFixture.h"
#include "ui/dialogs/ProxySettingsWindow.h"
#include "ui/dialogs/ReportDialog.h"
#include "ui/dialogs/SettingsDialog.h"
#include "ui/dialogs/StickerConfigItemWidget.h"
#include "ui/dialogs/StickerConfigWidget.h"

#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// The main menu's actions on the windows they show and what they ask of the
// services.
class TestMainMenuActions : public QObject
{
    Q_OBJECT

    using Fixture = MainMenuFixture;

private slots:
    // Half the difference in size is added to the corner. The smaller window gets 100 + (210 -
    // 100) / 2 = 155 and 80 + (600 - 100) / 2 = 330. The larger one gets (210 - 415) / 2 = -102
    // and (600 - 601) / 2 = 0, where rounding down would give -103 and -1.
    void centring_data()
    {
        QTest::addColumn<QRect>("over");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("topLeft");
        QTest::newRow("smaller") << QRect(100, 80, 210, 600) << QSize(100, 100) << QPoint(155, 330);
        // Integer division rounds toward zero.
        QTest::newRow("larger, odd") << QRect(0, 0, 210, 600) << QSize(415, 601) << QPoint(-102, 0);
    }

    void centring()
    {
        QFETCH(QRect, over);
        QFETCH(QSize, size);
        QFETCH(QPoint, topLeft);
        QCOMPARE(MainMenuActions::centred(over, size), topLeft);
    }

    // Bounds start at 0; a window sticking out right or bottom moves in to
    // 20 px from the edge, one starting left or above the desktop starts at it.
    void settingsPlacement_data()
    {
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<QPoint>("placed");
        const QList<QRect> one{QRect(0, 0, 1920, 1080)};
        QTest::newRow("inside") << one << QPoint(300, 200) << QPoint(300, 200);
        // QRect::right() is left + width - 1, so the edge is 1919 and not 1920, and the window
        // lands at x = 1299.
        QTest::newRow("out at the right") << one << QPoint(1800, 200) << QPoint(1919 - 600 - 20, 200);
        QTest::newRow("left of the screen") << one << QPoint(-50, -10) << QPoint(0, 0);
        // The same with the bottom edge 1079: y becomes 1079 - 400 - 20 = 659.
        QTest::newRow("out at the bottom") << one << QPoint(10, 900) << QPoint(10, 1079 - 400 - 20);
        // The desktop starts at the left screen's edge, so -1500 moves in to -1280 and not to 0.
        QTest::newRow("second screen left") << QList<QRect>{QRect(-1280, 0, 1280, 1024), QRect(0, 0, 1920, 1080)}
                                            << QPoint(-1500, 10) << QPoint(-1280, 10);
        // The screen starts at 500,300 but the bounds still reach back to 0,0, so the window is
        // placed there.
        QTest::newRow("screen away from 0") << QList<QRect>{QRect(500, 300, 800, 600)} << QPoint(-10, -10)
                                            << QPoint(0, 0);
    }

    void settingsPlacement()
    {
        QFETCH(QList<QRect>, screens);
        QFETCH(QPoint, pos);
        QFETCH(QPoint, placed);
        const QRect desktop = MainMenuActions::desktopBounds(screens);
        QVERIFY(desktop.left() <= 0 && desktop.top() <= 0);
        // The expected places in the table are worked out for this size, 600 x 400.
        QCOMPARE(MainMenuActions::clamped(pos, QSize(600, 400), desktop), placed);
    }

    // Only signed in; a second call while it shows raises the same dialog.
    void settingsOnlyWhenSignedIn()
    {
        Fixture f;
        f.signedIn = false;
        f.actions.showSettings();
        QVERIFY(!f.settings.isVisible());
        f.signedIn = true;
        f.actions.showSettings();
        QVERIFY(f.settings.isVisible());
        // The dialog is moved as a user might. Were it placed anew by the second call, the 5 px
        // shift would be lost.
        const QPoint at = f.settings.pos();
        f.settings.move(at + QPoint(5, 5));
        f.actions.showSettings();
        QCOMPARE(f.settings.pos(), at + QPoint(5, 5));
    }

    void syncShowsProgressAndAsksForStatistics()
    {
        Fixture f;
        QSignalSpy stats(&f.actions, &MainMenuActions::getMessagesStats);
        f.actions.downloadAllHistory();
        QVERIFY(f.progress.isVisible());
        // Centred over the main window as the other dialogs, below its menu
        // (placed by its top-left corner, a frame's included).
        const QRect shown(f.progress.pos(), f.progress.size());
        // One pixel of tolerance covers the halves lost when the centre of an odd or even size is
        // taken.
        QVERIFY2(qAbs(shown.center().x() - f.main.geometry().center().x()) <= 1
                     && qAbs(shown.center().y() - f.main.geometry().center().y()) <= 1,
                 qPrintable(QStringLiteral("at %1,%2 %3x%4").arg(shown.x()).arg(shown.y()).arg(shown.width())
                                .arg(shown.height())));
        // More than 100 px below the main window's top, so the menu stays uncovered.
        QVERIFY(shown.top() > f.main.geometry().top() + 100);
        QCOMPARE(stats.count(), 1);
        // Asked again while it shows, it stays where the user has it.
        f.progress.move(shown.topLeft() + QPoint(7, 7));
        f.actions.downloadAllHistory();
        QCOMPARE(f.progress.pos(), shown.topLeft() + QPoint(7, 7));
        // Each call asks for the statistics again, even while the window is already open.
        QCOMPARE(stats.count(), 2);
    }

    // The upload of an accepted bug report ends in a box: sent, or why not.
    // Crash files sent at start-up are not told.
    void bugReportResultIsShown_data()
    {
        QTest::addColumn<QString>("name");
        // Empty means the upload succeeded.
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("box");
        QTest::newRow("sent") << "log" << "" << "The bug report was sent. Thank you.";
        QTest::newRow("refused") << "log" << "Host unreachable" << "The bug report was not sent: Host unreachable";
        // An empty box text stands for "no box at all", even though this upload succeeded.
        QTest::newRow("crash file") << "crash1.dmp" << "" << "";
    }

    void bugReportResultIsShown()
    {
        QFETCH(QString, name);
        QFETCH(QString, error);
        QFETCH(QString, box);
        Fixture f;
        f.main.show();
        f.actions.onBugReportSent(name, error);
        QStringList shown;
        // The result box does not block: onBugReportSent() has returned and the box is still open
        // as a child of the main window.
        for (QMessageBox* b : f.main.findChildren<QMessageBox*>())
            if (b->isVisible())
                shown << b->text();
        QCOMPARE(shown, box.isEmpty() ? QStringList() : QStringList{box});
    }

    void deletingAllLocalHistoryAsksFirst()
    {
        Fixture f;
        QSignalSpy deleted(&f.actions, &MainMenuActions::deleteAllLocalHistory);
        // Plays the storage's answer. It is queued, so it arrives from the event loop after the
        // emitting code has gone on, not in the middle of the emit.
        connect(&f.actions, &MainMenuActions::deleteAllLocalHistory, &f.actions, &MainMenuActions::onLocalHistoryDeleted,
                Qt::QueuedConnection);
        QCOMPARE(BoxAnswer::answer(QMessageBox::No, [&] { f.actions.confirmDeleteAllLocalHistory(); }),
                 QStringLiteral("Delete all local history? You will be able to download it again."));
        // Answered No, the question leads to no request.
        QCOMPARE(deleted.count(), 0);
        BoxAnswer::answer(QMessageBox::Yes, [&] { f.actions.confirmDeleteAllLocalHistory(); });
        QCOMPARE(deleted.count(), 1);
        // The queued answer has ended whatever waited for it, so no modal window is left behind.
        QVERIFY(!QApplication::activeModalWidget());
    }

    void nicknameSentOnlyWhenChanged()
    {
        Fixture f;
        QSignalSpy changed(&f.actions, &MainMenuActions::nicknameChanged);
        // The arguments are the new nickname and the one before it; equal names send nothing.
        f.actions.applySettings(QStringLiteral("Bob"), QStringLiteral("Bob"));
        QCOMPARE(changed.count(), 0);
        f.actions.applySettings(QStringLiteral("Robert"), QStringLiteral("Bob"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toString(), QStringLiteral("Robert"));
        // Offline the field is off and emptied: settings accepted then send nothing.
        f.signedIn = false;
        // The empty name differs from "Bob" and would count as a change if the sign-in were not
        // looked at. The count stays at 1.
        f.actions.applySettings(QString(), QStringLiteral("Bob"));
        QCOMPARE(changed.count(), 1);
    }

    // With debug logs off a warning comes first; an accepted report is sent
    // with the own login, a cancelled one is not.
    void bugReportAfterTheWarning_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("accepted") << true;
        QTest::newRow("cancelled") << false;
    }

    void bugReportAfterTheWarning()
    {
        QFETCH(bool, accept);
        Fixture f;
        // Set before the report is made, as the login is sent along with the text.
        User::setMyLogin(QStringLiteral("reporter"));
        QSignalSpy sent(&f.actions, &MainMenuActions::sendBugReport);
        QStringList seen;
        // Both modals come from the one reportBug() call and are told apart by type: the warning
        // is confirmed, then the report dialog is filled in and accepted or rejected.
        const ModalAnswer::Watch watch = ModalAnswer::each<QDialog>([&](QDialog* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                // Keeps the first line of the warning, so the explanation under it may change
                // freely.
                seen << box->text().section('\n', 0, 0);
                box->button(QMessageBox::Ok)->click();
            } else if (auto* report = dynamic_cast<ReportDialog*>(modal)) {
                seen << QStringLiteral("report");
                report->editor()->setPlainText(QStringLiteral("it broke"));
                accept ? report->accept() : report->reject();
            }
        });
        f.actions.reportBug();
        // The order in the list shows that the warning came before the report, in the cancelled
        // case too.
        QCOMPARE(seen, (QStringList{"Debug logs are disabled.", "report"}));
        QCOMPARE(sent.count(), accept ? 1 : 0);
        if (accept)
            QCOMPARE(sent.first(), (QVariantList{"reporter", "it broke"}));
        // Static, so it would otherwise stay set for the tests that follow.
        User::setMyLogin(QString());
    }

    void aboutShowsTheVersion()
    {
        Fixture f;
        QCoreApplication::setApplicationVersion(QStringLiteral("1.0.2.126"));
        const QString text = BoxAnswer::answer(QMessageBox::Ok, [&] { f.actions.showAbout(); });
        // The line break is part of the comparison, so a longer number that merely begins the same
        // way does not pass.
        QVERIFY2(text.startsWith(QLatin1String("Version: 1.0.2.126\n")), qPrintable(text));
    }

    // Centred at the point even where that leaves the screen, its rows sorted
    // again: a pack switched on and left unsaved moves up among the installed.
    void stickerSettingsCentredAtThePoint()
    {
        Fixture f;
        using Pack = QSharedPointer<StickerManager::StickerPack>;
        // Makes a pack with just the fields the sorting looks at.
        auto pack = [](uint id, int order, bool enabled) {
            auto p = Pack::create();
            p->packId = id;
            p->order = order;
            p->enabled = enabled;
            return p;
        };
        f.stickers.onStickersInit({{1, pack(1, 1, true)}, {2, pack(2, 0, false)}});
        // Reads the rows afresh at each call, since showing the window sorts them again.
        const auto order = [&f] {
            QList<uint> ids;
            for (const StickerConfigItemWidget* row : f.stickers.rows())
                ids << row->getPackId();
            return ids;
        };
        // Enabled packs stand first: pack 1 leads although its order is 1 and that of pack 2 is 0.
        QCOMPARE(order(), (QList<uint>{1, 2}));
        // Row 1 is pack 2. It is switched on here and not saved.
        f.stickers.rows().at(1)->installToggle()->click();
        // A fixed size makes the expected corner exact: half of 300 x 200 is 150 and 100, which
        // puts the window at -145,-95.
        f.stickers.resize(300, 200);
        f.actions.showStickerConfig(QPoint(5, 5));
        QVERIFY(f.stickers.isVisible());
        QCOMPARE(f.stickers.pos(), QPoint(5 - 150, 5 - 100));
        // With both packs on, the order decides, and 0 comes before 1.
        QCOMPARE(order(), (QList<uint>{2, 1}));
    }

    void updateButtonShownAndHidden()
    {
        Fixture f;
        f.main.show();
        f.actions.showUpdateButton();
        // isHidden() tells the button's own state, whatever its parents' visibility.
        QVERIFY(!f.update.isHidden());
        f.actions.hideUpdateButton();
        QVERIFY(f.update.isHidden());
    }
};

VARNO_REGISTER_TEST(TestMainMenuActions)
#include "tst_mainmenuactions.moc"
