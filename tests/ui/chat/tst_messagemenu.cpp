/*
 * Checks what a click on a chat message leads to: which entries MessageMenu offers, what they
 * copy, when MessageDeletion asks before removing, and how SelectionText turns selected HTML into
 * plain text. MessageMenu and MessageDeletion report through signals, so the tests watch spies
 * rather than a server. The current time is passed in as m_now, which keeps the age rules
 * independent of the clock. Deletion can open modal dialogs that block run, so whatever answers
 * them has to be set up before run is called.
 */
#include "model/FileDescription.h"
#include "model/User.h"
#include "ui/chat/MessageDeletion.h"
#include "ui/chat/MessageMenu.h"
#include "ui/chat/SelectionText.h"
#include "ui/dialogs/CheckBoxDialog.h"

#include "tests/support/ModalAnswer.h"
#include "tests/support/TestRegistry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>
#include "tests/support/Waits.h"

namespace {
constexpr quint32 kMe = 7;
constexpr quint32 kPeer = 9;

// The local id is 41 for each message, so a test can tell it from the server id. A server id of 0
// marks a message that the server does not have.
QSharedPointer<Message> message(quint32 from, const QDateTime& date, const QByteArray& text, quint64 serverId = 500)
{
    auto m = QSharedPointer<Message>::create(41);
    m->setFromId(from);
    m->setDate(date);
    m->setText(text);
    m->setServerId(serverId);
    return m;
}

QByteArray fileText()
{
    return FileDescription::build(QStringLiteral("abcdefghijklmnopqrstuvwxyz012345"), QStringLiteral("report.pdf"),
                                  100, QByteArray(32, 'k'), QByteArray(16, 'i'));
}

// Keeps just the first line of each entry, because the one with the ids has several and is
// compared as "Server ID: 500" alone.
QStringList entries(const QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << action->text().section(QLatin1Char('\n'), 0, 0);
    return texts;
}

// Answers the deletion question when it shows: what it asked, and with `ok`.
struct Asked
{
    QString text;
    bool boxShown = false;
    bool checked = false;
};
} // namespace

class TestMessageMenu : public QObject
{
    Q_OBJECT

    const QDateTime m_now = QDateTime(QDate(2026, 12, 14), QTime(15, 0));

private slots:
    void initTestCase() { User::setMyId(kMe); }

    // Counted from 14 December 15:00, 2 hours back is 13:00 on the same day and Edit message is
    // offered; 24 hours back is 15:00 on the 13th and it is gone.
    void entriesFollowTheClick_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<int>("kind"); // 0 none, 1 own text, 2 peer text, 3 file moving, 4 system
        QTest::addColumn<int>("ageHours");
        QTest::addColumn<QString>("shown");
        QTest::newRow("own text today") << "" << 1 << 2 << "Copy|Delete message|Edit message|Quote|Server ID: 500";
        QTest::newRow("own text yesterday") << "" << 1 << 24 << "Copy|Delete message|Quote|Server ID: 500";
        QTest::newRow("peer text") << "" << 2 << 1 << "Copy|Delete message|Quote|Server ID: 500";
        QTest::newRow("running download") << "file:////tmp/report.pdf?filetext=ab" << 3 << 1
                                          << "Open folder|Cancel|Delete message|Quote|Server ID: 500";
        QTest::newRow("system message") << "" << 4 << 1 << "Copy";
        QTest::newRow("no message") << "" << 0 << 0 << "Copy";
        QTest::newRow("file link, no message") << "file:////tmp/x.txt" << 0 << 0 << "Open folder";
    }

    void entriesFollowTheClick()
    {
        QFETCH(QString, link);
        QFETCH(int, kind);
        QFETCH(int, ageHours);
        QFETCH(QString, shown);
        QWidget window;
        MessageMenu menu(&window);
        QSharedPointer<Message> m;
        const QDateTime date = m_now.addSecs(-3600 * ageHours);
        if (kind == 1 || kind == 4)
            m = message(kMe, date, "hello");
        else if (kind == 2)
            m = message(kPeer, date, "hello");
        else if (kind == 3) {
            m = message(kMe, date, fileText());
            m->setTransferring();
        }
        if (kind == 4)
            m->setSystem(true);
        menu.fill(QUrl(link), m, false, m_now);
        QCOMPARE(entries(menu.menu()).join(QLatin1Char('|')), shown);
    }

    // A web link wins over a selection, while a user/ link is not copied as an address but gives
    // the message's text. The invalid QVariant for a selection means that the signal carries no
    // text of its own.
    void copyEntryData_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("selection");
        QTest::addColumn<QVariant>("data");
        QTest::newRow("web link") << "https://example.com/x" << true << QVariant(QStringLiteral("https://example.com/x"));
        QTest::newRow("sender name") << "user/9" << false << QVariant(QStringLiteral("line one\nline two"));
        QTest::newRow("whole message") << "" << false << QVariant(QStringLiteral("line one\nline two"));
        QTest::newRow("selection") << "" << true << QVariant();
    }

    void copyEntryData()
    {
        QFETCH(QString, link);
        QFETCH(bool, selection);
        QFETCH(QVariant, data);
        QWidget window;
        MessageMenu menu(&window);
        menu.fill(QUrl(link), message(kPeer, m_now, "line one\nline two"), selection, m_now);
        QSignalSpy copied(&menu, &MessageMenu::copy);
        menu.menu()->actions().first()->trigger();
        QCOMPARE(copied.count(), 1);
        QCOMPARE(copied.first().first(), data);
    }

    void identifiersGoToTheClipboard()
    {
        QWidget window;
        MessageMenu menu(&window);
        auto m = message(kPeer, m_now, "x", 0);
        m->setVirtualServerId(321);
        menu.fill(QUrl(), m, false, m_now);
        // The entry shows three lines, but a click copies two: the VServer ID stays in the menu.
        QAction* ids = menu.menu()->actions().last();
        QCOMPARE(ids->text(), QStringLiteral("Server ID: 0\nLocal ID: 41\nVServer ID: 321"));
        ids->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Server ID: 0\nLocal ID: 41"));
    }

    void fileMessageCopiesEmpty()
    {
        QWidget window;
        MessageMenu menu(&window);
        menu.fill(QUrl(), message(kPeer, m_now, fileText()), false, m_now);
        QSignalSpy copied(&menu, &MessageMenu::copy);
        menu.menu()->actions().first()->trigger();
        // The stored text of a file message is its description, not something typed, so copying
        // must yield an empty string rather than that description.
        QCOMPARE(copied.first().first().toString(), QString());
    }

    // The limit is exclusive: at 23 hours (82,800 s) an own message can be deleted for everyone,
    // at exactly 24 hours (86,400 s) no longer. A negative age puts the date ten minutes after
    // m_now and still counts as recent.
    void deletionAsks_data()
    {
        QTest::addColumn<quint32>("from");
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<bool>("everyone");
        QTest::newRow("own, 23 hours") << kMe << 23 * 3600 << true;
        QTest::newRow("own, in the future") << kMe << -600 << true;
        QTest::newRow("own, 24 hours") << kMe << 24 * 3600 << false;
        QTest::newRow("peer's") << kPeer << 60 << false;
    }

    void deletionAsks()
    {
        QFETCH(quint32, from);
        QFETCH(int, ageSeconds);
        QFETCH(bool, everyone);
        QWidget window;
        MessageDeletion deletion(&window);
        QSignalSpy removed(&deletion, &MessageDeletion::removeMessages);
        Asked asked;
        // run blocks in the dialog's event loop, so the answer is queued first; the zero timer
        // fires once that loop is running.
        QTimer::singleShot(0, &window, [&asked] {
            auto* dialog = dynamic_cast<CheckBoxDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            asked.text = dialog->findChild<QLabel*>()->text();
            // Has to be read while the dialog is open, since isVisible is false for a child of a
            // hidden window. The click on OK comes last because it closes the dialog and lets run
            // return.
            asked.boxShown = dialog->findChild<QCheckBox*>()->isVisible();
            asked.checked = dialog->isChecked();
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        deletion.run(message(from, m_now.addSecs(-ageSeconds), "x", 77), m_now);
        QCOMPARE(asked.text, everyone ? QStringLiteral("Delete message")
                                      : QStringLiteral("This message will be removed only for you"));
        QCOMPARE(asked.boxShown, everyone);
        QCOMPARE(removed.count(), 1);
        // The request names the server id 77, not the local 41. The test leaves the box as it
        // found it, so a true second argument means that deleting for everyone is preset.
        QCOMPARE(removed.first().at(0).value<QList<quint64>>(), QList<quint64>{77});
        QCOMPARE(removed.first().at(1).toBool(), everyone);
    }

    void unsentMessageGoesWithoutQuestion()
    {
        QWidget window;
        MessageDeletion deletion(&window);
        QSignalSpy local(&deletion, &MessageDeletion::removeLocalMessage);
        QSignalSpy server(&deletion, &MessageDeletion::removeMessages);
        auto m = message(kMe, m_now, "x", 0);
        QSignalSpy deleteMe(m.data(), &Message::deleteMe);
        // No dialog answer is prepared, so a question here would block the test. With server id 0
        // the message goes by its local id 41, and the server signal stays silent.
        deletion.run(m, m_now);
        QVERIFY(TestWait::forSignals(deleteMe));
        QCOMPARE(local.count(), 1);
        QCOMPARE(local.first().first().toULongLong(), quint64(41));
        QCOMPARE(server.count(), 0);
    }

    // Offline, a message on the server cannot be deleted: a box says so and
    // nothing is sent; one that never reached the server still goes.
    void offlineDeletionSaysWhy()
    {
        QWidget window;
        MessageDeletion deletion(&window);
        deletion.setOnlineCheck([] { return false; });
        QSignalSpy removed(&deletion, &MessageDeletion::removeMessages);
        QSignalSpy local(&deletion, &MessageDeletion::removeLocalMessage);
        QStringList shown;
        {
            // The watch covers the first run; its block ends before the second, which is expected
            // to open no dialog.
            const ModalAnswer::Watch watch = ModalAnswer::each<QDialog>([&shown](QDialog* dialog) {
                if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
                    shown << box->text();
                    box->button(QMessageBox::Ok)->click();
                } else {
                    // A question is recorded too, so that asking before refusing fails the
                    // comparison below; rejecting it lets run return.
                    shown << QStringLiteral("a question");
                    dialog->reject();
                }
            });
            deletion.run(message(kMe, m_now, "x", 77), m_now);
        }
        QCOMPARE(shown, QStringList{QStringLiteral(
                            "Varno is offline: the message was not deleted. Delete it once Varno is online.")});
        QCOMPARE(removed.count(), 0);
        deletion.run(message(kMe, m_now, "x", 0), m_now);
        QCOMPARE(local.count(), 1);
    }

    // The connection goes while the question is open: after OK nothing is
    // sent (the request would be lost), and the same box says why.
    void connectionLostWhileAskedDeletesNothing()
    {
        QWidget window;
        MessageDeletion deletion(&window);
        bool online = true;
        // Captured by reference, so the change made while the question is open is seen when the
        // check is called again after OK. A single check at the start of run would let the request
        // out.
        deletion.setOnlineCheck([&online] { return online; });
        QSignalSpy removed(&deletion, &MessageDeletion::removeMessages);
        QStringList shown;
        {
            const ModalAnswer::Watch watch = ModalAnswer::each<QDialog>([&](QDialog* dialog) {
                if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
                    shown << box->text();
                    box->button(QMessageBox::Ok)->click();
                } else {
                    online = false;
                    dialog->accept();
                }
            });
            deletion.run(message(kMe, m_now, "x", 77), m_now);
        }
        QCOMPARE(shown, QStringList{QStringLiteral(
                            "Varno is offline: the message was not deleted. Delete it once Varno is online.")});
        QCOMPARE(removed.count(), 0);
    }

    void rejectedDeletionSendsNothing()
    {
        QWidget window;
        MessageDeletion deletion(&window);
        QSignalSpy removed(&deletion, &MessageDeletion::removeMessages);
        // Closes the question without choosing a button. The message has the default server id
        // 500, so a question is expected.
        QTimer::singleShot(0, &window, [] { QApplication::activeModalWidget()->close(); });
        deletion.run(message(kMe, m_now, "x"), m_now);
        QCOMPARE(removed.count(), 0);
    }

    // Ids 1 to 3 belong to the peer, 4 and 5 to the own user. A header is written when the sender
    // changes, so peer, own, peer gives three headers, while three in a row from the peer give
    // one. Own messages alone get none.
    void selectionCopies_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");
        const QString from = QStringLiteral("<div class=\"message from\" id=\"%1\"><div class=\"text\">%2</div></div>");
        const QString to = QStringLiteral("<div class=\"message to\" id=\"%1\"><div class=\"text\">%2</div></div>");
        QTest::newRow("three from one sender, one header")
            << from.arg(1).arg("a") + from.arg(2).arg("b") + from.arg(3).arg("c")
            << "(14-12-26 10:05) <Eve> & co:\na\nb\nc";
        QTest::newRow("own only, no header") << to.arg(4).arg("x") + to.arg(5).arg("y") << "x\ny";
        QTest::newRow("sender changes")
            << from.arg(1).arg("a") + to.arg(4).arg("b") + from.arg(2).arg("c")
            << "(14-12-26 10:05) <Eve> & co:\na\n(14-12-26 10:05) Me:\nb\n(14-12-26 10:05) <Eve> & co:\nc";
        // The picture has no text to copy, so the link's address takes its place; the img source
        // is left out.
        QTest::newRow("preview is its address")
            << from.arg(1).arg("<a class=\"file_link\" id=\"a1_0\" href=\"https://example.com/p.png\"><img "
                               "class=\"photo_preview\" src=\"data:x\"></a>")
            << "(14-12-26 10:05) <Eve> & co:\nhttps://example.com/p.png";
        QTest::newRow("name lines and pictures go, breaks stay")
            << to.arg(4).arg("<a href=\"user/9\" class=\"name_in_chat\">Eve:</a>one\ntwo<img src=\"s.png\">") << "one\ntwo";
    }

    void selectionCopies()
    {
        QFETCH(QString, html);
        QFETCH(QString, text);
        const QDateTime date(QDate(2026, 12, 14), QTime(10, 5));
        // Sender and date are looked up by message id through this callback, as the HTML holds
        // just the id and the direction class. Id 0 gives shown = false.
        const QString copied = SelectionText::plain(html, [date](quint64 id) {
            SelectionText::Sender sender;
            sender.shown = id != 0;
            sender.id = id < 4 ? kPeer : kMe;
            sender.date = date;
            // The name holds characters with a meaning in HTML and must come out as written,
            // neither dropped as a tag nor escaped.
            sender.name = id < 4 ? QStringLiteral("<Eve> & co") : QStringLiteral("Me");
            return sender;
        });
        QCOMPARE(copied, text);
    }
};

VARNO_REGISTER_TEST(TestMessageMenu)
#include "tst_messagemenu.moc"
