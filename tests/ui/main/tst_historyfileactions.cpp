/*
 * Runs the history export and import actions through their dialog and the SQLite storage, then
 * compares the text of the result boxes. run() starts an action and plays the user in the modal
 * dialogs it opens, while bind() joins the action's request signals to the storage and the
 * storage's finished signals back to the action. A test that uses the dialog builds its own
 * actions object and calls bind() before run(). init() prepares a storage with two messages before
 * each test, but exported files stay in the one temporary folder, so a later test can meet a file
 * written by an earlier one.
 */
#include "ui/main/HistoryFileActions.h"

#include "core/AppDir.h"
#include "model/Message.h"
#include "storage/SQLiteManager.h"
#include "tests/storage/StorageTestUtil.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/TestRegistry.h"
#include "ui/dialogs/ExportDialog.h"
#include "ui/dialogs/SecureLineEdit.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// "Export history" and "Import history" from their dialog to the real
// storage and back to the result box.
class TestHistoryFileActions : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The global appDir as it was before the tests, put back by cleanupTestCase().
    QString m_appDir;
    SQLiteManager* m_storage = nullptr;
    // The apostrophe would end a quoted SQL string if the passphrase were used raw as a key, and
    // the Cyrillic letters make the choice of UTF-8 matter.
    const QString m_passphrase = QString::fromUtf8("it's my пароль");

    struct Run
    {
        QStringList boxes;   // "title: text" of each result box
        bool asked = false;  // the dialog showed
    };

    // Runs the action; its dialog gets path and passphrase (cancelled when the
    // path is empty) and every result box is noted and closed.
    Run run(HistoryFileActions& actions, bool import, const QString& path, const QString& passphrase)
    {
        // Returned as soon as the action returns, so a box that came later would be missing from
        // it.
        Run result;
        // The handler runs inside the action's modal loops and fills result by reference. It is
        // declared after result, so it is gone before result is.
        const ModalAnswer::Watch watch = ModalAnswer::each<QDialog>([&](QDialog* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                // A box with a Yes button is a question, not a result. It is agreed to and left
                // out of boxes, so an export over an existing file still yields one entry.
                if (QAbstractButton* replace = box->button(QMessageBox::Yes))
                    return replace->click(); // an earlier export is replaced
                result.boxes << box->windowTitle() + QStringLiteral(": ") + box->text();
                box->button(QMessageBox::Ok)->click();
            } else if (auto* dialog = qobject_cast<ExportDialog*>(modal)) {
                // Set before the path is looked at, so that a cancelled dialog counts as shown
                // too.
                result.asked = true;
                if (path.isEmpty())
                    return dialog->reject();
                dialog->findChild<QLineEdit*>("pathEdit")->setText(path);
                dialog->findChild<SecureLineEdit*>("passphraseEdit")->securePaste(passphrase);
                // Later, so that a question it raises is answered too.
                QTimer::singleShot(0, dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                                   &QAbstractButton::click);
            }
        });
        import ? actions.runImport() : actions.runExport();
        return result;
    }

    // Must be called after init() has set m_storage. Qt drops these connections when the actions
    // object is destroyed at the end of its test, so the storage never signals a dead object.
    void bind(HistoryFileActions& actions)
    {
        connect(&actions, &HistoryFileActions::exportHistory, m_storage, &SQLiteManager::exportHistory);
        connect(&actions, &HistoryFileActions::importHistory, m_storage, &SQLiteManager::importHistory);
        connect(m_storage, &SQLiteManager::exportFinished, &actions, &HistoryFileActions::exportFinished);
        connect(m_storage, &SQLiteManager::importFinished, &actions, &HistoryFileActions::importFinished);
    }

private slots:
    void initTestCase()
    {
        // QSignalSpy and queued connections can carry a char* argument only when the type is
        // registered.
        qRegisterMetaType<char*>("char*");
        m_appDir = appDir;
    }

    // Qt Test calls this before each test function and each data row, so each of them starts with
    // messages 10 and 11.
    void init()
    {
        m_storage = openFreshStorage(m_dir.path());
        QVERIFY(m_storage);
        // The text is derived from the id: 10 becomes "text 10", which the shell query reads back
        // further down.
        for (quint64 id : {10, 11})
            m_storage->createNewMessage(5, "text " + QByteArray::number(id), 1000, Message::Read, id, 30, 0.0f, 7,
                                        QString(), false, false, false, true);
    }

    // Runs once after the last test. The storage is reset while appDir is still as the tests had
    // it, then the saved value goes back.
    void cleanupTestCase()
    {
        SQLiteManager::resetForTesting();
        appDir = m_appDir;
    }

    void fileKeyIsTheBase64OfThePassphrase_data()
    {
        QTest::addColumn<QString>("passphrase");
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("empty") << "" << QByteArray();
        // Four bytes make one full group of three ("aXQn") and one byte left over ("cw"), which is
        // padded with "==".
        QTest::newRow("padded") << "it's" << QByteArray("aXQncw==");
        // Six Cyrillic letters are 12 bytes in UTF-8, so the key has 16 characters and no padding.
        QTest::newRow("not ASCII") << QString::fromUtf8("пароль") << QByteArray("0L/QsNGA0L7Qu9GM");
    }

    void fileKeyIsTheBase64OfThePassphrase()
    {
        QFETCH(QString, passphrase);
        QFETCH(QByteArray, key);
        // Named, so that the bytes outlive the call that reads them through constData().
        const QByteArray utf8 = passphrase.toUtf8();
        const SecureBuffer made = HistoryFileActions::fileKey(SecureBuffer(utf8.constData(), std::size_t(utf8.size())));
        // Built from data and size, so the comparison does not count on a closing zero in the
        // buffer.
        QCOMPARE(QByteArray(made.data(), int(made.size())), key);
    }

    // The file written from the dialog opens in the sqlcipher shell keyed with
    // the Base64 text of the passphrase, and imports back through the dialog.
    void exportFromTheDialogOpensInTheShell()
    {
        QWidget main;
        HistoryFileActions actions(&main);
        bind(actions);
        const QString path = m_dir.filePath("history.sqlite");
        QCOMPARE(run(actions, false, path, m_passphrase).boxes,
                 QStringList{"Export finished: Successfully exported 2 messages"});
        // Computed with Qt rather than with fileKey(), so the check does not depend on the
        // function it is about. The Base64 alphabet has no apostrophe, so the key fits between SQL
        // quotes.
        const QByteArray key = m_passphrase.toUtf8().toBase64();
        // The key has to be given before the first read of the file, or sqlcipher cannot decrypt
        // it.
        const ShellResult opened = runShell("sqlcipher", path,
                                            "PRAGMA key = '" + key + "';\nSELECT id, text FROM messages ORDER BY id;\n");
        QCOMPARE(lines(opened), (QStringList{"10|text 10", "11|text 11"}));
        // Both messages are still in the storage, hence two imported and none of them new.
        QCOMPARE(run(actions, true, path, m_passphrase).boxes,
                 QStringList{"Import finished: Successfully imported 2 messages (0 new)"});
    }

    // A cancelled dialog asks nothing of the storage; a failure is shown with
    // the storage's own text.
    void failuresAreShown_data()
    {
        QTest::addColumn<bool>("import");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("passphrase");
        // The expected box, with %0 for the file's path; empty means that no box may show.
        QTest::addColumn<QString>("box");
        QTest::newRow("export cancelled") << false << "" << "" << "";
        QTest::newRow("import cancelled") << true << "" << "" << "";
        QTest::newRow("export into a missing folder") << false << "no/such/history.sqlite" << "x"
                                                      << "Error: Can not create database %0";
        // This row needs the file that the test body exports first with another passphrase.
        QTest::newRow("import with a wrong passphrase") << true << "history.sqlite" << "wrong"
                                                        << "Error: Incorrect password or file %0 is corrupted";
    }

    void failuresAreShown()
    {
        QFETCH(bool, import);
        QFETCH(QString, name);
        QFETCH(QString, passphrase);
        QFETCH(QString, box);
        QWidget main;
        HistoryFileActions actions(&main);
        bind(actions);
        // Done before the spies exist, so this export gives the import row its file without being
        // counted below.
        QCOMPARE(run(actions, false, m_dir.filePath("history.sqlite"), m_passphrase).boxes.size(), 1);
        QSignalSpy exported(&actions, &HistoryFileActions::exportHistory);
        QSignalSpy imported(&actions, &HistoryFileActions::importHistory);
        // An empty name has to stay an empty path, which run() takes as "cancel"; filePath() would
        // turn it into the folder's own path.
        const QString path = name.isEmpty() ? QString() : m_dir.filePath(name);
        const Run result = run(actions, import, path, passphrase);
        QVERIFY(result.asked);
        QCOMPARE(result.boxes, box.isEmpty() ? QStringList() : QStringList{box.arg(path)});
        QCOMPARE(exported.count() + imported.count(), name.isEmpty() ? 0 : 1);
    }

    // An import whose COMMIT SQLite refuses (a deferred foreign key is
    // checked only then) stores none of the messages and says why; no
    // success is reported.
    void refusedImportCommitIsShown()
    {
        QWidget main;
        HistoryFileActions actions(&main);
        bind(actions);
        const QString path = m_dir.filePath("history.sqlite");
        QCOMPARE(run(actions, false, path, m_passphrase).boxes.size(), 1);
        Database& db = m_storage->database();
        // The import must insert rows anew, because the trigger below fires on an insert.
        QVERIFY(db.execute(QStringLiteral("DELETE FROM messages")));
        // SQLite leaves foreign keys unchecked on a connection until this is switched on.
        QVERIFY(db.execute(QStringLiteral("PRAGMA foreign_keys = ON")));
        // Stays empty, so no row of trap_children can ever find its parent.
        QVERIFY(db.execute(QStringLiteral("CREATE TABLE trap_parents (id INTEGER PRIMARY KEY)")));
        QVERIFY(db.execute(QStringLiteral(
            "CREATE TABLE trap_children (parent INTEGER REFERENCES trap_parents(id) DEFERRABLE INITIALLY DEFERRED)")));
        // Importing message 10 adds a child row with parent 10. That insert passes, as the
        // constraint is deferred, and the COMMIT then fails on it.
        QVERIFY(db.execute(QStringLiteral(
            "CREATE TRIGGER trap AFTER INSERT ON messages BEGIN INSERT INTO trap_children VALUES (NEW.id); END")));
        const QStringList boxes = run(actions, true, path, m_passphrase).boxes;
        QCOMPARE(boxes.size(), 1);
        // Just the beginning and "FOREIGN KEY" are compared, which leaves the rest of SQLite's
        // wording free.
        QVERIFY2(boxes.first().startsWith(QStringLiteral("Error: The history could not be stored: "))
                     && boxes.first().contains(QStringLiteral("FOREIGN KEY")),
                 qPrintable(boxes.first()));
        QCOMPARE(column(QStringLiteral("SELECT count(*) FROM messages")), QVariantList{qlonglong(0)});
    }

    // While the program is locked its history is closed: the actions say so
    // and ask nothing, instead of failing on the file.
    void lockedSaysSo_data()
    {
        QTest::addColumn<bool>("import");
        QTest::newRow("export") << false;
        QTest::newRow("import") << true;
    }

    void lockedSaysSo()
    {
        QFETCH(bool, import);
        QWidget main;
        HistoryFileActions actions(&main);
        bind(actions);
        bool locked = true;
        // Captures the flag by reference, so the change to false further down reaches the same
        // actions object.
        actions.setLockedCheck([&locked] { return locked; });
        QSignalSpy exported(&actions, &HistoryFileActions::exportHistory);
        QSignalSpy imported(&actions, &HistoryFileActions::importHistory);
        const QString path = m_dir.filePath(QStringLiteral("locked.sqlite"));
        const Run result = run(actions, import, path, m_passphrase);
        QVERIFY(!result.asked);
        QCOMPARE(result.boxes.size(), 1);
        QVERIFY2(result.boxes.first().startsWith(QLatin1String("Locked: The program is locked.")),
                 qPrintable(result.boxes.first()));
        QCOMPARE(exported.count() + imported.count(), 0);
        locked = false;
        // An export is used for both rows: unlocked, the same object opens its dialog again.
        QVERIFY(run(actions, false, path, m_passphrase).asked);
    }
};

VARNO_REGISTER_TEST(TestHistoryFileActions)
#include "tst_historyfileactions.moc"
