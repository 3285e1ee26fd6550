/*
 * Runs FileManagerView against a private D-Bus bus. One test puts a fake file manager service on
 * that bus and checks the URI it is handed; the other leaves the service name unowned and checks
 * the folder URL that reaches QDesktopServices instead. Both wait for a signal before comparing,
 * because the outcome arrives through the event loop.
 */
#include "core/platform/FileManagerView.h"

#include "tests/support/PrivateBus.h"
#include "tests/support/TestRegistry.h"

#include <QDesktopServices>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include "tests/support/Waits.h"

namespace {

// Stands in for the desktop's file manager on the private bus.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    explicit FakeFileManager(QDBusConnection bus)
        : m_bus(bus)
    {
    }

    bool start()
    {
        // The object goes up before the name, so a client that sees the name owned can already
        // call the object.
        return m_bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), this,
                                    QDBusConnection::ExportAllSlots) &&
               m_bus.registerService(QStringLiteral("org.freedesktop.FileManager1"));
    }

    QStringList shown;

public slots:
    void ShowItems(const QStringList& uris, const QString&) { shown += uris; }

private:
    QDBusConnection m_bus;
};

// Takes the desktop's "open this folder" calls instead of a launcher; they
// come from a thread of their own.
class FolderCatcher : public QObject
{
    Q_OBJECT
public:
    FolderCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // The handler is process-wide; left set, a later file URL would be sent to a destroyed object.
    ~FolderCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

public slots:
    // Queued to this object's own thread, so the spy records the signal there and not on the
    // calling thread.
    void open(const QUrl& url) { QMetaObject::invokeMethod(this, [this, url] { emit opened(url); }, Qt::QueuedConnection); }

signals:
    void opened(QUrl url);
};

} // namespace

class TestFileManagerView : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_file;

private slots:
    void initTestCase()
    {
        // Unescaped, "?" and "#" would start a query and a fragment; encoded, the name ends in
        // a%3Fb%20%23c.txt.
        m_file = m_dir.filePath(QStringLiteral("a?b #c.txt"));
        QFile file(m_file);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    void fileManagerSelectsTheFile()
    {
        PrivateBus bus;
        QVERIFY(bus.isRunning());
        FakeFileManager manager(bus.connect(QStringLiteral("manager")));
        QVERIFY(manager.start());
        FileManagerView view(bus.connect(QStringLiteral("client")));
        QSignalSpy shown(&view, &FileManagerView::shownInFileManager);
        view.show(m_file, m_dir.path());
        QVERIFY(TestWait::forSignals(shown));
        QCOMPARE(manager.shown, QStringList{QUrl::fromLocalFile(m_file).toString(QUrl::FullyEncoded)});
        QCOMPARE(QUrl(manager.shown.first()).toLocalFile(), m_file);
    }

    void withoutFileManagerTheFolderOpens_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::newRow("file") << m_file << m_dir.path();
        // The temporary folder exists, yet with the file gone the expected folder is the second
        // argument of show().
        QTest::newRow("missing file") << m_dir.filePath(QStringLiteral("gone.txt")) << QStringLiteral("/fallback");
    }

    void withoutFileManagerTheFolderOpens()
    {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        PrivateBus bus;
        QVERIFY(bus.isRunning());
        FolderCatcher catcher;
        QSignalSpy opened(&catcher, &FolderCatcher::opened);
        FileManagerView view(bus.connect(QStringLiteral("client")));
        view.show(path, QStringLiteral("/fallback"));
        QVERIFY(TestWait::forSignals(opened));
        QCOMPARE(opened.first().first().toUrl().toLocalFile(), folder);
    }
};

VARNO_REGISTER_TEST(TestFileManagerView)
#include "tst_filemanagerview.moc"
