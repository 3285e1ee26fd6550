/*
 * Exports a small message history to a keyed file, looks into that file with the sqlcipher and
 * sqlite3 shells, and imports it again. Each operation is a queued slot call answered by a
 * finished signal, which the two helpers turn into an ordinary return value. init opens a new
 * storage with the same five messages before each test and data row, and the expected counts rest
 * on them: four have a server id and are exported, and three of those are counted on import. A
 * change to that set means changing the counts.
 */
#include "model/Message.h"
#include "storage/SQLiteManager.h"
#include "storage/export/HistoryExport.h"
#include "tests/storage/StorageTestUtil.h"
#include "tests/support/TestRegistry.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include "tests/support/Waits.h"

// History export to a passphrase-keyed file and import back, through the
// storage service's slots as the main window calls them.
class TestHistoryExport : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Set by init before each test and replaced midway in importBack; this class never deletes it.
    SQLiteManager* m_storage = nullptr;
    // The quotes test escaping, and the dash takes three bytes in UTF-8: 20 characters become 22
    // bytes. That is why the helpers pass the UTF-8 size, not the string length.
    const QString m_passphrase = QString::fromUtf8("it's a \"secret\" — ok");

    QString file(const QString& name) const { return m_dir.filePath(name); }

    // Derives the row from its server id so that the checks can predict it: id 10 gives "text 10",
    // date 1010 and, being even, the edited flag.
    void add(quint64 serverId, int status, bool verified = false, qint64 chatId = 5)
    {
        m_storage->createNewMessage(chatId, "text " + QByteArray::number(serverId), 1000 + qint64(serverId), status,
                                    serverId, 30, 0.0f, 7, QString(), false, serverId % 2 == 0, verified, true);
    }

    // The passphrase as the slots take it: a new[] buffer they wipe.
    static char* secret(const QString& passphrase)
    {
        const QByteArray utf8 = passphrase.toUtf8();
        return SecureBuffer(utf8.constData(), std::size_t(utf8.size())).release();
    }

    // exportFinished(count, error) of one export.
    QPair<int, QString> exportTo(const QString& path, const QString& passphrase)
    {
        // The spy must exist before the call is queued, or a quick answer could be missed. A count
        // of -1 marks a missing answer, which differs from a refused export with its count of 0.
        QSignalSpy done(m_storage, &SQLiteManager::exportFinished);
        if (!QMetaObject::invokeMethod(m_storage, "exportHistory", Qt::QueuedConnection, Q_ARG(QString, path),
                                       Q_ARG(char*, secret(passphrase)), Q_ARG(int, passphrase.toUtf8().size()))
            || !TestWait::forSignals(done))
            return {-1, QStringLiteral("no answer")};
        return {done.first().at(0).toInt(), done.first().at(1).toString()};
    }

    // importFinished(totalCount, count, error) of one import.
    QList<QVariant> importFrom(const QString& path, const QString& passphrase)
    {
        QSignalSpy done(m_storage, &SQLiteManager::importFinished);
        if (!QMetaObject::invokeMethod(m_storage, "importHistory", Qt::QueuedConnection, Q_ARG(QString, path),
                                       Q_ARG(char*, secret(passphrase)), Q_ARG(int, passphrase.toUtf8().size()))
            || !TestWait::forSignals(done))
            return {};
        // The empty list returned without an answer can't equal the three values the tests compare
        // with.
        return done.first();
    }

    static QString keyed(const QString& passphrase)
    {
        // A single quote inside an SQL literal is written twice: it's becomes it''s.
        return QStringLiteral("PRAGMA key = '%0';\n").arg(QString(passphrase).replace('\'', "''"));
    }

private slots:
    // Queued calls store their arguments through Qt's meta-type system, so char* has to be known
    // by name before the first call. Only the pointer is copied, not the bytes.
    void initTestCase() { qRegisterMetaType<char*>("char*"); }

    void init()
    {
        m_storage = openFreshStorage(m_dir.path());
        QVERIFY(m_storage);
        add(10, Message::Sent, true);
        add(11, Message::Read);
        add(12, Message::Delivered);
        add(13, Message::Deleted);
        add(0, Message::Sending); // unsent: no server id
    }

    void cleanupTestCase() { SQLiteManager::resetForTesting(); }

    void exportIsKeyedWithThePassphrase()
    {
        const QString path = file("history.db");
        QCOMPARE(exportTo(path, m_passphrase), qMakePair(4, QString()));
        QCOMPARE(exportTo(path, m_passphrase), qMakePair(4, QString())); // replaces the first file
        const ShellResult cipher = runShell("sqlcipher", path,
                                            keyed(m_passphrase) + "SELECT id, status, is_edited, is_verified, "
                                                                  "text FROM messages ORDER BY id;\n");
        // The deleted message 13 is in the file, the unsent one is not. The file has its own
        // status numbers: 1, 3 and 2 for ids 10, 11 and 12 come back as 3, 5 and 4 in importBack.
        QCOMPARE(lines(cipher), (QStringList{"10|1|1|1|text 10", "11|3|0|0|text 11", "12|2|1|0|text 12",
                                             "13|0|0|0|text 13"}));
        const ShellResult plain = runShell("sqlite3", path, "SELECT count(*) FROM messages;\n");
        QVERIFY(plain.exitCode != 0);
        QVERIFY2(plain.err.contains("not a database"), qPrintable(plain.err));
        const ShellResult wrong = runShell("sqlcipher", path, keyed("its a secret") + "SELECT count(*) FROM messages;\n");
        // Either sign of failure will do: an error exit or no output.
        QVERIFY(wrong.exitCode != 0 || wrong.out.trimmed().isEmpty());
    }

    // An empty passphrase would write the history in the clear: refused, no file.
    void emptyPassphraseIsRefused()
    {
        const QString path = file("clear.db");
        const auto result = exportTo(path, QString());
        QCOMPARE(result.first, 0);
        QVERIFY(!result.second.isEmpty());
        QVERIFY(!QFile::exists(path));
    }

    void importBack_data()
    {
        QTest::addColumn<bool>("freshAccount");
        QTest::addColumn<int>("stored");
        // The file holds four messages, but the import counts three, leaving out the deleted 13.
        // The storage that wrote the file has them already, so it stores 0.
        QTest::newRow("the same account adds nothing") << false << 0;
        QTest::newRow("a new account") << true << 3;
    }

    void importBack()
    {
        QFETCH(bool, freshAccount);
        QFETCH(int, stored);
        const QString path = file("back.db");
        // Has to come before the storage is swapped, so that the file holds the messages of the
        // first account.
        QCOMPARE(exportTo(path, m_passphrase).second, QString());
        if (freshAccount) {
            QTemporaryDir other;
            m_storage = openFreshStorage(other.path());
            QVERIFY(m_storage);
        }
        const int before = column("SELECT count(*) FROM messages").value(0).toInt();
        QCOMPARE(importFrom(path, m_passphrase), (QList<QVariant>{3, stored, QString()}));
        QCOMPARE(column("SELECT count(*) FROM messages").value(0).toInt(), before + stored);
        if (freshAccount) {
            QCOMPARE(column("SELECT server_msg_id || ':' || status || ':' || date || ':' || is_edited || ':' || "
                            "is_verified || ':' || chat_id || ':' || from_id FROM messages ORDER BY server_msg_id"),
                     (QVariantList{"10:3:1010:1:0:5:7", "11:5:1011:0:0:5:7", "12:4:1012:1:0:5:7"}));
        }
        // Importing again must count the same three messages and store none, whichever account is
        // open.
        QCOMPARE(importFrom(path, m_passphrase), (QList<QVariant>{3, 0, QString()})); // again: nothing new
    }

    void importFailures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("passphrase");
        QTest::addColumn<QString>("error");
        // A wrong passphrase and a file that is no database give the same message. %0 is filled
        // with the full path in the test.
        QTest::newRow("wrong passphrase") << "back.db" << "wrong" << "Incorrect password or file %0 is corrupted";
        QTest::newRow("missing file") << "missing.db" << "x" << "Can not open file %0";
        QTest::newRow("not an export") << "plain.txt" << "x" << "Incorrect password or file %0 is corrupted";
    }

    void importFailures()
    {
        QFETCH(QString, name);
        QFETCH(QString, passphrase);
        QFETCH(QString, error);
        // Written for every data row, so that "wrong passphrase" meets a real export even when it
        // runs alone.
        QCOMPARE(exportTo(file("back.db"), m_passphrase).second, QString());
        QFile plain(file("plain.txt"));
        QVERIFY(plain.open(QIODevice::WriteOnly) && plain.write("just text, no database") > 0);
        plain.close();
        const int before = column("SELECT count(*) FROM messages").value(0).toInt();
        QCOMPARE(importFrom(file(name), passphrase), (QList<QVariant>{0, 0, error.arg(file(name))}));
        QCOMPARE(column("SELECT count(*) FROM messages").value(0).toInt(), before);
    }
};

VARNO_REGISTER_TEST(TestHistoryExport)
#include "tst_historyexport.moc"
