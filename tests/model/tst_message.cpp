/*
 * Checks the life of a single Message: its status moves, the countdown that deletes it after
 * reading, its file transfer state, the wiping of its text and the sentence shown for system
 * events. Setting a lifetime prepares two timers, the first move into Read starts them through the
 * event loop, and the end of the countdown removes the stored row and emits deleteMe. Tests
 * therefore run the loop before looking at timers or at the FakeStore, which records the updates a
 * message makes. User's data is static and shared by the tests, so it is cleared after each one.
 */
#include "model/Chat.h"
#include "core/Helpers.h"
#include "model/FileDescription.h"
#include "model/Message.h"
#include "model/User.h"
#include "core/PlainText.h"
#include "tests/model/FakeStore.h"
#include "tests/support/MemoryScan.h"
#include "tests/support/ScopedThread.h"
#include "tests/support/TestRegistry.h"

#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <memory>
#include "tests/support/Waits.h"

namespace {

// Finds a timer by its object name, since the message does not hand its timers out. The result is
// null when there is no child of that name, and most callers use it unchecked, so renaming a timer
// in Message crashes them.
QTimer* timer(Message& m, const char* name)
{
    return m.findChild<QTimer*>(QString::fromLatin1(name));
}

// A text of its own for a test (n) of `size` letters, masked; the plain
// form exists only where plainCopy puts it.
QByteArray maskedText(int n, int size = 300)
{
    // Steps of 7 letters run through all 26 before repeating, and n moves the start by 3: text 1
    // begins "dk", text 2 "gn". The mask keeps the letters out of the test's own memory, where a
    // scan would find them as well.
    QByteArray masked;
    for (int i = 0; i < size; ++i)
        masked.append(char(('a' + (i * 7 + n * 3) % 26) ^ MemoryScan::kMask));
    return masked;
}

QByteArray plainCopy(const QByteArray& masked)
{
    // The loop writes each byte, so filling the array first would be wasted.
    QByteArray plain(masked.size(), Qt::Uninitialized);
    for (int i = 0; i < masked.size(); ++i)
        plain[i] = char(masked.at(i) ^ MemoryScan::kMask);
    return plain;
}

// statusTable pairs this list with itself, 7 x 7 = 49 rows. A status missing here is not tested in
// either direction.
const QList<Message::Status> kStatuses = {Message::Deleted, Message::Error,  Message::Uploading,
                                          Message::Sending, Message::Sent,   Message::Delivered,
                                          Message::Read};

} // namespace

class TestMessage : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this after each data row, also when the row failed. Otherwise the id and
    // nickname set by one test would reach the next.
    void cleanup() { User::clearMyData(); }

    // A message text is wiped when its message lets go of it (deleted, or
    // replaced by an edit) and nothing else holds it: the freed memory keeps
    // no copy. A text still held elsewhere stays whole for its holder.
    void releasedTextLeavesNoCopy_data()
    {
        QTest::addColumn<QString>("release");
        QTest::newRow("message deleted") << "delete";
        QTest::newRow("text edited") << "edit";
        QTest::newRow("held elsewhere") << "shared";
    }
    void releasedTextLeavesNoCopy()
    {
        QFETCH(QString, release);
        // Static, so that the count goes on from row to row: the rows use texts 1 and 2, 3 and 4,
        // 5 and 6. Remains of an earlier row can't be mistaken for the text under test.
        static int round = 0;
        const QByteArray masked = maskedText(++round);
        const QByteArray maskedEdit = maskedText(++round);
        auto m = std::make_unique<Message>(1);
        // The plain text is passed as a temporary, so after this line the message is its only
        // holder.
        m->setText(plainCopy(masked));
        // Shows that the scan does find the text while the message lives. Without this, the empty
        // result at the end would prove nothing.
        QCOMPARE(MemoryScan::find({{"text", masked}}), QStringList{"text"});
        QByteArray other;
        if (release == QLatin1String("shared"))
            other = m->getText();
        // The edit keeps the message alive and swaps its text; the other two rows delete the
        // message.
        if (release == QLatin1String("edit"))
            m->setText(plainCopy(maskedEdit));
        else
            m.reset();
        if (release == QLatin1String("shared")) {
            // Compared in masked form, so that the check does not itself put another plain copy
            // into memory.
            QCOMPARE(MemoryScan::mask(other.constData(), std::size_t(other.size())), masked);
            // The last holder gives the text up here, so this row too must end with nothing found.
            PlainText::release(other);
        }
        QCOMPARE(MemoryScan::find({{"text", masked}}), QStringList());
    }

    void statusTable_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("countdown");
        for (Message::Status from : kStatuses) {
            for (Message::Status to : kStatuses) {
                // For example, Read to Sent stays Read, while Read to Deleted becomes Deleted.
                const bool kept = from == Message::Read && to != Message::Deleted;
                const int expected = kept ? from : to;
                // Delivered to Read starts the countdown; Read to Read does not, as it is no move.
                const bool countdown = to == Message::Read && from != Message::Read;
                QTest::addRow("%d->%d", int(from), int(to)) << int(from) << int(to) << expected << countdown;
            }
        }
    }

    // Every pair old -> new: Read keeps its place (only a local deletion
    // replaces it) and only the first move into Read starts the countdown.
    void statusTable()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, expected);
        QFETCH(bool, countdown);
        Message m(1);
        // A lifetime is needed in each row, because a message without one starts no countdown on
        // Read.
        m.setDeathTime(30);
        // The second argument sets the status without starting the countdown. Without it, rows
        // that begin at Read would have a running timer before the move under test.
        m.setStatus(Message::Status(from), true);
        QCOMPARE(int(m.getStatus()), from);
        m.setStatus(Message::Status(to));
        QCOMPARE(int(m.getStatus()), expected);
        // The countdown is started from the event loop, so it is run before the timers are looked
        // at; this also lets an unwanted start become visible.
        QCoreApplication::processEvents();
        QCOMPARE(m.isDeathTimerStarted(), countdown);
        QCOMPARE(timer(m, "deathTimer")->isActive(), countdown);
    }

    void lifetimeIntervals_data()
    {
        QTest::addColumn<uint>("lifetime");
        QTest::addColumn<QList<int>>("links");     // chain intervals in order, then the final one
        QTest::addColumn<QList<uint>>("remaining"); // deathTime after each chain link
        QTest::addColumn<int>("finalInterval");
        // QTimer takes its interval as an int of milliseconds, at most 2147483647. 2147483 s are
        // 2147483000 ms and still fit; one second more does not and needs a chain link first.
        QTest::newRow("fits one interval") << 2147483u << QList<int>{} << QList<uint>{} << 2147483000;
        QTest::newRow("one second more") << 2147484u << QList<int>{2147483647} << QList<uint>{1u} << 1000;
        // Each link runs the full 2147483647 ms and takes 2147483 s off the lifetime: 5000000 -
        // 2147483 = 2852517, then 705034, which fits and becomes the final 705034000 ms.
        QTest::newRow("two links")
            << 5000000u << QList<int>{2147483647, 2147483647} << QList<uint>{2852517u, 705034u} << 705034000;
    }

    void lifetimeIntervals()
    {
        QFETCH(uint, lifetime);
        QFETCH(QList<int>, links);
        QFETCH(QList<uint>, remaining);
        QFETCH(int, finalInterval);
        Message m(1);
        m.setDeathTime(lifetime);
        QTimer* death = timer(m, "deathTimer");
        QTimer* chain = timer(m, "deathChainTimer");
        QVERIFY(death && chain);
        // Both timers exist as soon as the lifetime is set, but stay idle until the countdown is
        // started.
        QVERIFY(!death->isActive() && !chain->isActive());
        for (int i = 0; i < links.size(); ++i) {
            // Calling it by hand replaces a wait of more than 24 days for each link.
            m.startDeathTimer();   // the chain timer's timeout calls this
            QVERIFY(chain->isActive());
            QVERIFY(!death->isActive());
            QCOMPARE(chain->interval(), links.at(i));
            QCOMPARE(m.getDeathTime(), remaining.at(i));
            // Stopped so that isActive() in the next pass speaks for a new start and not for this
            // one.
            chain->stop();
        }
        m.startDeathTimer();
        QVERIFY(death->isActive());
        // A repeating timer would announce the end of the same message again and again.
        QVERIFY(death->isSingleShot());
        QCOMPARE(death->interval(), finalInterval);
    }

    void readStartsCountdownOnce()
    {
        Message m(1);
        m.setDeathTime(60);
        m.setStatus(Message::Read);
        // The start is delayed to the event loop, so the timer is still idle right after
        // setStatus.
        QTRY_VERIFY(timer(m, "deathTimer")->isActive());
        QCOMPARE(timer(m, "deathTimer")->interval(), 60000);
        // A later lifetime or another Read does not restart it.
        m.setDeathTime(120);
        m.setStatus(Message::Read);
        m.setStatus(Message::Delivered);
        QCoreApplication::processEvents();
        QCOMPARE(timer(m, "deathTimer")->interval(), 60000);
        QCOMPARE(m.getStatus(), Message::Read);

        // The lifetime comes after the move into Read here. That move was the only chance to start
        // the countdown, so the message keeps no running timer.
        Message noLifetime(2);
        noLifetime.setStatus(Message::Read);
        noLifetime.setDeathTime(60);
        QCoreApplication::processEvents();
        QVERIFY(!noLifetime.isDeathTimerStarted());
        QVERIFY(!timer(noLifetime, "deathTimer")->isActive());

        Message suppressed(3);
        suppressed.setDeathTime(60);
        suppressed.setStatus(Message::Read, true);
        QCoreApplication::processEvents();
        QVERIFY(!suppressed.isDeathTimerStarted());
    }

    void lifetimeEndRemovesStoredRowThenAnnounces()
    {
        FakeStore store;
        Message m(77);
        QSignalSpy deleted(&m, &Message::deleteMe);
        // One second is the shortest lifetime above 0, so the real timer can run out while the
        // test waits.
        m.setDeathTime(1);
        m.setStatus(Message::Read);
        QTRY_VERIFY(!deleted.isEmpty());
        QTRY_COMPARE(store.removedIds, QList<quint64>{77});
    }

    // Timers belong to the message's own thread, also when the GUI thread
    // sets the lifetime and the status.
    void timersLiveInTheMessagesThread()
    {
        // Declared before the worker, so it is destroyed after it; the lambda below writes to it
        // from that thread.
        std::atomic<bool> gone{false}; // set in the worker, which may run on after a failed check
        ScopedThread worker;
        worker.start();
        // The last reference is dropped in the GUI thread, but the object belongs to the worker,
        // so it must be deleted by that thread's event loop and not on the spot.
        QSharedPointer<Message> m(new Message(5), deleteLaterDeleter);
        m->moveToThread(&worker);
        m->setDeathTime(3600);
        m->setStatus(Message::Read);
        // The timers are created in the worker after the call here has returned, hence the wait
        // for both of them. Qt allows a timer to be started only in the thread it lives in.
        QTRY_COMPARE(m->findChildren<QTimer*>().size(), 2);
        for (QTimer* t : m->findChildren<QTimer*>())
            QCOMPARE(t->thread(), &worker);
        QTRY_VERIFY(m->isDeathTimerStarted());
        // A direct connection runs the lambda in the worker, in the middle of the destruction. A
        // queued call to an object that is being destroyed would be dropped.
        connect(m.data(), &QObject::destroyed, m.data(), [&gone] { gone = true; }, Qt::DirectConnection);
        m.reset(); // the worker may delete it before the next line runs
        QTRY_VERIFY(gone);
    }

    void fileTransferReachesTheStore()
    {
        FakeStore store;
        Message m(10);
        m.setFilePath("/tmp/a.bin");
        QSignalSpy progress(&m, &Message::fileProgressChanged);
        // The signal comes within the call, while the row is written through the event loop; that
        // is why the first is compared at once and the second is waited for.
        m.setProgress(0.5f, 512, QByteArray(16, 'v'));
        QCOMPARE(progress.count(), 1);
        QTRY_COMPARE(store.fileDataUpdates.size(), 1);
        QCOMPARE(store.fileDataUpdates.at(0),
                 (QVariantList{quint64(10), 0.5f, QString("/tmp/a.bin"), QByteArray(16, 'v'), qint64(512), QString()}));
        // With false the values change quietly: no signal, and no row either, since the failure
        // below brings the count of updates to 2 and not 3. The 600 bytes show up again in the
        // last row.
        m.setProgress(0.6f, 600, {}, false);
        QCOMPARE(progress.count(), 1);

        // A failure without a text updates the row but tells nobody.
        QSignalSpy failed(&m, &Message::fileTransferError);
        m.setTransferring();
        m.setFileTranserError(QString());
        QVERIFY(!m.isTransferring());
        QTRY_COMPARE(store.fileDataUpdates.size(), 2);
        QCOMPARE(failed.count(), 0);
        m.setFileTranserError("disk full");
        QCOMPARE(failed.count(), 1);
        QTRY_COMPARE(store.fileDataUpdates.size(), 3);
        // The error text is the sixth value of an update, after id, progress, path, the byte array
        // and the byte count.
        QCOMPARE(store.fileDataUpdates.at(2).at(5).toString(), QString("disk full"));

        // The finished transfer moves the message to a new local id.
        QSignalSpy finished(&m, &Message::fileTransferFinished);
        m.setFileTranserFinished("/tmp/b.bin");
        QCOMPARE(finished.count(), 1);
        // The signal carries the former id, 10, while getId() already returns the new one. A
        // listener that files messages by id needs the old value to find the entry it has to move.
        QCOMPARE(finished.at(0).at(0).toULongLong(), 10ull);
        QCOMPARE(m.getId(), store.nextId);
        QVERIFY(m.isFileTransferFinished());
        // Success clears the "disk full" of the failed attempt, otherwise the message would still
        // not count as finished.
        QVERIFY(m.getLastError().isEmpty());
        QTRY_COMPARE(store.fileDataUpdates.size(), 4);
        // The update goes to the new id. Progress becomes 1.0 and the byte array is empty, while
        // the byte count stays at the 600 set quietly before.
        QCOMPARE(store.fileDataUpdates.at(3),
                 (QVariantList{store.nextId, 1.0f, QString("/tmp/b.bin"), QByteArray(), qint64(600), QString()}));
    }

    // A row stored with full progress and an error (an upload whose bytes
    // were all handed over but never confirmed) is a failed transfer: a
    // click retries it instead of opening the local file.
    void finishedMeansWholeAndWithoutError_data()
    {
        QTest::addColumn<float>("progress");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("finished");
        // Progress alone does not decide: 1.0 with an empty error is finished, 1.0 with an error
        // is not.
        QTest::newRow("whole") << 1.0f << QString() << true;
        QTest::newRow("whole, then failed") << 1.0f << QString("Error uploading: Connection closed") << false;
        QTest::newRow("part") << 0.5f << QString() << false;
        QTest::newRow("part, failed") << 0.5f << QString("Download error: Connection closed") << false;
    }

    void finishedMeansWholeAndWithoutError()
    {
        QFETCH(float, progress);
        QFETCH(QString, error);
        QFETCH(bool, finished);
        Message m(12);
        // False in both calls sets the state without announcing it, much as if it had been there
        // from the start.
        m.setProgress(progress, 4096, {}, false);
        m.setFileTranserError(error, false);
        QCOMPARE(m.isFileTransferFinished(), finished);
    }

    void finishedTransferWithoutStoreKeepsItsId()
    {
        // No FakeStore exists in this test, so there is no new id to move to. The message stays at
        // 10 and the end of the transfer is announced all the same.
        Message m(10);
        QSignalSpy finished(&m, &Message::fileTransferFinished);
        m.setFileTranserFinished();
        QCOMPARE(m.getId(), 10ull);
        QCOMPARE(finished.count(), 1);
    }

    // A download's last block written, the file not yet moved to its name:
    // the partial file is whole, but it is not the message's file yet (asked
    // then, the window would open the partial file).
    void fileStillBeingMovedIsNotLocal()
    {
        QTemporaryDir dir;
        const QString partial = dir.filePath(QStringLiteral("report.pdf.tmp"));
        QFile file(partial);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QByteArray(99, 'x')) == 99);
        // Closing writes out the buffered bytes, so the file has its full 99 bytes on disk before
        // the message looks at it, and it can be renamed on Windows too.
        file.close();
        Message m(12);
        // The description states the same 99 bytes the partial file has, so a comparison of sizes
        // can't tell it from the final file.
        m.setText(FileDescription::build("abc123", "report.pdf", 99, QByteArray(32, 'k'), QByteArray(16, 'i')));
        // The transfer still under way is what keeps the file from counting as local: path, size
        // and progress all look complete.
        m.setTransferring();
        m.setFilePath(partial);
        m.setProgress(1.0f, 112, {}, false);
        QVERIFY(!m.hasLocalFile());

        const QString final = dir.filePath(QStringLiteral("report.pdf"));
        QVERIFY(QFile::rename(partial, final));
        // Ends the transfer and replaces the path in one call; the old path no longer exists after
        // the rename.
        m.setFileTranserFinished(final);
        QVERIFY(m.hasLocalFile());
    }

    void accessors()
    {
        Message m(1);
        m.setVirtualServerId(40);
        QCOMPARE(m.getServerId(), 40ull);
        // With true only an id set by setServerId counts, so the virtual 40 is hidden behind a 0.
        // After setServerId(41) all the getters agree on 41.
        QCOMPARE(m.getServerId(true), 0ull);
        m.setServerId(41);
        QCOMPARE(m.getServerId(true), 41ull);
        QCOMPARE(m.getVirtualServerId(), 41ull);

        m.setImageCache({QByteArray("img"), QByteArray()});
        QCOMPARE(m.getImageCache(0), QByteArray("img"));
        QVERIFY(m.hasImageCache(0));
        // An empty entry counts as no image, and an index outside the list, 2 or -1, gives an
        // empty array.
        QVERIFY(!m.hasImageCache(1));
        QVERIFY(m.getImageCache(2).isEmpty());
        QVERIFY(m.getImageCache(-1).isEmpty());

        const QDateTime stored = QDateTime::fromMSecsSinceEpoch(1000000);
        m.setDate(stored);
        // Set after the date and still applied, so the difference is added on reading: 1000000 +
        // 2500 = 1002500 ms.
        User::setTimeDifference(2500);
        QCOMPARE(m.getDate().toMSecsSinceEpoch(), 1002500ll);

        User::setMyId(9);
        m.setFromId(9);
        QVERIFY(m.isMine());
    }

    void displayText_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<uint>("fromId");
        QTest::addColumn<QString>("expected");
        QTest::newRow("created") << QByteArray(R"({"type":"created","participant_ids":[2,3]})") << 1u
                                 << "Me has created the chat with Alice, Bob";
        QTest::newRow("joined") << QByteArray(R"({"type":"participants_joined","participant_ids":[3]})") << 2u
                                << "Bob has been added to the chat by Alice ";
        // The sender is the only one on the list, so this is leaving. With anybody else listed, as
        // in the next row, it reads as a removal by the sender.
        QTest::newRow("left") << QByteArray(R"({"type":"participants_left","participant_ids":[2]})") << 2u
                              << "Alice has left the chat";
        QTest::newRow("removed") << QByteArray(R"({"type":"participants_left","participant_ids":[2,3]})") << 2u
                                 << "Alice Bob  has been removed from the chat by Alice";
        // An id that is no participant of the chat still gets a name, made from the number.
        QTest::newRow("unknown member") << QByteArray(R"({"type":"participants_left","participant_ids":[77]})")
                                        << 1u << "User77  has been removed from the chat by Me";
        // Null and 0 both switch the limit off. A value that is absent, negative or a string only
        // says that the lifetime has changed.
        QTest::newRow("lifetime off") << QByteArray(R"({"type":"messages_lifetime_updated","messages_lifetime":null})")
                                      << 3u << "Bob has disabled the message lifetime limit";
        // 777600 s are 9 days of 86400 s, shown as 1 week 2 days.
        QTest::newRow("lifetime") << QByteArray(R"({"type":"messages_lifetime_updated","messages_lifetime":777600})")
                                  << 3u << "Bob has set messages lifetime to 1 week 2 days";
        QTest::newRow("lifetime 0") << QByteArray(R"({"type":"messages_lifetime_updated","messages_lifetime":0})")
                                    << 3u << "Bob has disabled the message lifetime limit";
        QTest::newRow("lifetime 1 s") << QByteArray(R"({"type":"messages_lifetime_updated","messages_lifetime":1})")
                                      << 3u << "Bob has set messages lifetime to 1 second";
        QTest::newRow("lifetime absent") << QByteArray(R"({"type":"messages_lifetime_updated"})") << 3u
                                         << "Bob has changed the messages lifetime";
        QTest::newRow("lifetime negative")
            << QByteArray(R"({"type":"messages_lifetime_updated","messages_lifetime":-5})") << 3u
            << "Bob has changed the messages lifetime";
        QTest::newRow("lifetime as text")
            << QByteArray(R"({"type":"messages_lifetime_updated","messages_lifetime":"60"})") << 3u
            << "Bob has changed the messages lifetime";
        QTest::newRow("other type") << QByteArray(R"({"type":"renamed"})") << 2u << "Unknown event";
        QTest::newRow("not json") << QByteArray("\x01garbage") << 2u << "Unknown event";
        QTest::newRow("array") << QByteArray("[1,2]") << 2u << "Unknown event";
        // Negative, huge, quoted and fractional ids are skipped one by one; the 3 is good and
        // still gives Bob.
        QTest::newRow("hostile ids")
            << QByteArray(R"({"type":"created","participant_ids":[-1,1e300,"2",2.5,3]})") << 1u
            << "Me has created the chat with Bob";
        // Chained calls of QString::arg would take the "%1" in this name for a placeholder and
        // fill it with the next argument. The name has to come out unchanged.
        QTest::newRow("placeholder in a name")
            << QByteArray(R"({"type":"created","participant_ids":[4]})") << 1u << "Me has created the chat with %1";
    }

    void displayText()
    {
        QFETCH(QByteArray, json);
        QFETCH(uint, fromId);
        QFETCH(QString, expected);
        // Id 1 is the user's own and is not among the participants below, so "Me" comes from the
        // nickname set here.
        User::setMyId(1);
        User::setMyNickname("Me");
        Chat chat;
        const std::pair<uint, const char*> members[] = {{2, "Alice"}, {3, "Bob"}, {4, "%1"}};
        for (const auto& [id, name] : members) {
            QSharedPointer<User> u(new User, deleteLaterDeleter);
            u->setId(id);
            u->setNickname(name);
            chat.addParticipant(u);
        }
        QSharedPointer<Message> m(new Message(1), deleteLaterDeleter);
        m->setSystem(true);
        m->setFromId(fromId);
        m->setText(json);
        QCOMPARE(Message::getDisplayText(m, &chat), expected);

        // The same message without the system flag shows its text as it is, read as UTF-8: the two
        // escaped bytes form one letter.
        m->setSystem(false);
        m->setText("plain \xc3\xa4");
        QCOMPARE(Message::getDisplayText(m, &chat), QString::fromUtf8("plain \xc3\xa4"));
    }
};

VARNO_REGISTER_TEST(TestMessage)
#include "tst_message.moc"
