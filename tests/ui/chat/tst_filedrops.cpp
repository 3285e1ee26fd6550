/*
 * Feeds hand-made mime data to the code that handles drops and pastes and checks what it decides
 * to do. DropReader turns the data into a list of steps, which the tests flatten to one line of
 * text, and FileDropSender is run against real message boxes. Links to file messages carry a token
 * from FileLinkTokens in place of the message text, and LinkTarget sorts clicked links by what may
 * be done with them. The files, the message and its token are made once at the start and shared by
 * the later tests.
 */
#include "ui/chat/CustomTextEdit.h"
#include "ui/chat/DropReader.h"
#include "ui/chat/FileDropSender.h"
#include "ui/chat/FileLinkTokens.h"
#include "ui/chat/LinkTarget.h"

#include "tests/support/TestRegistry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Setting the size without writing any data lets file systems with sparse files hold several
// gigabytes in almost no space. An empty string means the file could not be made, which
// initTestCase checks for.
QString sparseFile(const QDir& dir, const QString& name, qint64 size)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
        return QString();
    return file.fileName();
}

// The encoded form turns a question mark or hash in a file name into %3F or %23. Left as they are,
// they would start a query or a fragment and cut the path short.
QString uri(const QString& path) { return QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded()); }

// Gives text such as "send one.bin | too large huge.bin". Paths are cut to the file name, so the
// expected rows need not know the temporary folder.
QString describe(const QList<DropReader::Step>& steps)
{
    QStringList parts;
    for (const DropReader::Step& step : steps) {
        // Indexed by the step's kind, so the names must stay in the order of that enum's values. A
        // new kind needs its name here too, or the lookup reads past the end.
        static const char* const kinds[] = {"send", "existing", "sticker", "image", "append", "too large", "refused"};
        QString part = QString::fromLatin1(kinds[step.kind]);
        if (!step.path.isEmpty())
            part += QLatin1Char(' ') + QFileInfo(step.path).fileName();
        if (!step.text.isEmpty())
            part += QLatin1Char(' ') + QString::fromUtf8(step.text);
        parts << part;
    }
    return parts.join(QStringLiteral(" | "));
}
} // namespace

class TestFileDrops : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_small;
    QString m_huge;
    QString m_limit;
    QString m_odd;
    // Held for the whole run: a token gives no text once its message is gone, and the rows using
    // m_token need it to resolve.
    QSharedPointer<Message> m_fileMessage;
    QString m_token;

private slots:
    // Qt Test calls this before any data function, so the rows can already build links from the
    // paths and the token.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QDir dir(m_dir.path());
        m_small = sparseFile(dir, QStringLiteral("one.bin"), 1 << 20);
        // The LL suffix matters: 3 << 30 is 3221225472, more than a 32-bit int holds.
        m_huge = sparseFile(dir, QStringLiteral("huge.bin"), 3LL << 30);
        m_limit = sparseFile(dir, QStringLiteral("limit.bin"), DropReader::kMaxFileSize);
        m_odd = sparseFile(dir, QStringLiteral("what? #1.txt"), 10);
        QVERIFY(!m_small.isEmpty() && !m_huge.isEmpty() && !m_limit.isEmpty() && !m_odd.isEmpty());
        QVERIFY(dir.mkdir(QStringLiteral("folder")));
        m_fileMessage = QSharedPointer<Message>::create();
        // The length is passed because the text begins with zero bytes, and the constructor
        // without a length would stop at the first one and give an empty array.
        m_fileMessage->setText(QByteArray("\0\0file description with key", 28));
        m_token = FileLinkTokens::issue(m_fileMessage);
    }

    void readsDrops_data()
    {
        QTest::addColumn<QString>("uris");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("own");
        QTest::addColumn<QString>("steps");
        const QString dir = m_dir.path();
        QTest::newRow("1 MB and 3 GB") << uri(m_small) + "\r\n" + uri(m_huge) + "\r\n" << false << false
                                       << "send one.bin | too large huge.bin";
        QTest::newRow("exactly 2 GiB is allowed") << uri(m_limit) << false << false << "send limit.bin";
        // The folder, the missing file and the blank line leave no step at all, not even a
        // refusal.
        QTest::newRow("folder and missing skipped")
            << uri(dir + "/folder") + "\r\n" + uri(dir + "/gone.txt") + "\r\n\r\n" + uri(m_small) << false << false
            << "send one.bin";
        QTest::newRow("question mark and hash in the name") << uri(m_odd) << false << false << "send what? #1.txt";
        QTest::newRow("web address goes to the box") << QStringLiteral("https://example.com/a?b=1") << false << false
                                                     << "append https://example.com/a";
        // Two files, one of them too large, still give a single step: the lock is reported once
        // for the drop, not per file.
        QTest::newRow("locked box refuses files once")
            << uri(m_small) + "\r\n" + uri(m_huge) << true << false << "refused";
        QTest::newRow("locked box ignores web addresses")
            << QStringLiteral("https://example.com/a") << true << false << "";
        const QString pageLink = "file:///" + QString(uri(m_small)).mid(7) + "?filetext=" + m_token;
        QTest::newRow("own file message sent again, rest ignored")
            << pageLink + "\r\n" + uri(m_odd) << false << true << "existing one.bin " + QString::fromUtf8(m_fileMessage->getText());
        // The same link as in the row above, but not from the own page: its token is ignored and
        // the file itself is sent.
        QTest::newRow("foreign file link is a plain file") << pageLink << false << false << "send one.bin";
        // With own set, a token that was never issued does not fall back to sending the file the
        // link points to.
        QTest::newRow("unknown token sends nothing")
            << "file:///" + QString(uri(m_small)).mid(7) + "?filetext=" + QByteArray("guess").toBase64() << false
            << true << "";
        // The %0A is an encoded line break after the sticker's number; the expected text shows it
        // dropped and the number wrapped in asterisks.
        const QString sticker = "file:///" + QString(uri(m_small)).mid(7) + "?stickertext=12-3%0A";
        QTest::newRow("own sticker") << sticker << false << true << "sticker **12-3**";
        QTest::newRow("foreign sticker is a plain file") << sticker << false << false << "send one.bin";
    }

    void readsDrops()
    {
        QFETCH(QString, uris);
        QFETCH(bool, locked);
        QFETCH(bool, own);
        QFETCH(QString, steps);
        QMimeData data;
        // The data offers links and plain text together, so a row fails if the text adds a step of
        // its own.
        data.setData(QStringLiteral("text/uri-list"), uris.toUtf8());
        data.setText(QStringLiteral("ignored while there are links"));
        QCOMPARE(describe(DropReader::read(data, locked, own)), steps);
    }

    void readsPastes_data()
    {
        QTest::addColumn<bool>("image");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("steps");
        QTest::newRow("picture") << true << false << "image";
        QTest::newRow("picture, box locked") << true << true << "refused";
        QTest::newRow("text") << false << false << QString::fromUtf8("append caf\u00e9");
        // The lock refuses a picture but not text, which is still passed on as an append step.
        QTest::newRow("text, box locked") << false << true << QString::fromUtf8("append caf\u00e9");
    }

    void readsPastes()
    {
        QFETCH(bool, image);
        QFETCH(bool, locked);
        QFETCH(QString, steps);
        QMimeData data;
        if (image) {
            QImage picture(4, 4, QImage::Format_RGB32);
            picture.fill(Qt::red);
            data.setImageData(picture);
        } else {
            data.setText(QString::fromUtf8("caf\u00e9"));
        }
        QCOMPARE(describe(DropReader::read(data, locked, false)), steps);
    }

    void tokensHideTheKey()
    {
        // Asking again for the same message gives the same token, not a fresh one.
        QCOMPARE(FileLinkTokens::issue(m_fileMessage), m_token);
        QVERIFY(!m_token.contains(QString::fromLatin1(m_fileMessage->getText().toBase64())));
        QCOMPARE(m_token.size(), 32);
        auto gone = QSharedPointer<Message>::create();
        gone->setText("secret");
        const QString token = FileLinkTokens::issue(gone);
        QCOMPARE(FileLinkTokens::text(token), QByteArray("secret"));
        // This drops the test's own reference. The empty answer that follows shows that the token
        // table does not keep the message alive.
        gone.reset();
        QVERIFY(FileLinkTokens::text(token).isEmpty());
    }

    void pastedPictureTakesFreeName()
    {
        QTemporaryDir dir;
        const QString folder = dir.path();
        QCOMPARE(QFileInfo(FileDropSender::freeImageName(folder)).fileName(), QStringLiteral("IMG.png"));
        for (const char* name : {"IMG.png", "IMG0.png"}) {
            QFile file(QDir(folder).filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // A folder takes a name just as a file does. With IMG.png, IMG0.png and IMG1.png in use,
        // the next free one is IMG2.png.
        QVERIFY(QDir(folder).mkdir(QStringLiteral("IMG1.png")));
        QCOMPARE(QFileInfo(FileDropSender::freeImageName(folder)).fileName(), QStringLiteral("IMG2.png"));
    }

    // A drop that sends nothing says why, in one box.
    void refusedDropsSayWhy_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("box");
        QTest::newRow("files past 2 GB")
            << false << QStringLiteral("File transfer error: Maximum file size is 2 GB");
        // The last line of the expected text is the placeholder the test gives the locked box, so
        // the user reads the reason already shown there.
        QTest::newRow("offline") << true << QStringLiteral("File transfer error: Nothing was sent.\nVarno is offline");
    }

    void refusedDropsSayWhy()
    {
        QFETCH(bool, locked);
        QFETCH(QString, box);
        QWidget window;
        CustomTextEdit input;
        if (locked) {
            input.setPlaceholderText(QStringLiteral("Varno is offline"));
            input.lock();
        }
        FileDropSender sender(&input, &window);
        QMimeData data;
        data.setData(QStringLiteral("text/uri-list"),
                     (uri(m_huge) + "\r\n" + uri(m_small) + "\r\n" + uri(m_huge)).toUtf8());
        // Answers every box that shows while the drop is handled.
        QStringList texts;
        QTimer answerer;
        // A modal box holds up send() in an event loop of its own, so the answering timer has to
        // run before the call. Without it the test would hang at the first box.
        connect(&answerer, &QTimer::timeout, this, [&texts] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts << box->windowTitle() + ": " + box->text();
                box->button(QMessageBox::Ok)->click();
            }
        });
        answerer.start(10);
        sender.send(data, false);
        // The drop names the huge file twice, yet the list must hold exactly one entry, so a
        // second box would fail here.
        QCOMPARE(texts, QStringList{box});
    }

    void linkTargets_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<int>("kind");
        QTest::addColumn<uint>("user");
        QTest::newRow("sender name") << "user/42" << int(LinkTarget::User) << 42u;
        QTest::newRow("sender name without id") << "user/x" << int(LinkTarget::Refused) << 0u;
        QTest::newRow("file link") << "file:////tmp/a%3F.txt?filetext=ab" << int(LinkTarget::FileMessage) << 0u;
        // The scheme decides the kind; a file address further along in a web link does not change
        // it.
        QTest::newRow("web link holding a file address") << "https://example.com/?file:///etc/passwd"
                                                         << int(LinkTarget::External) << 0u;
        QTest::newRow("http") << "http://example.com" << int(LinkTarget::External) << 0u;
        QTest::newRow("mail") << "mailto:a@example.com" << int(LinkTarget::External) << 0u;
        QTest::newRow("ftp") << "ftp://example.com/x" << int(LinkTarget::Refused) << 0u;
        QTest::newRow("magnet") << "magnet:?xt=urn:btih:abc" << int(LinkTarget::Refused) << 0u;
        QTest::newRow("script") << "javascript:alert(1)" << int(LinkTarget::Refused) << 0u;
        QTest::newRow("smb") << "smb://host/share" << int(LinkTarget::Refused) << 0u;
    }

    void linkTargets()
    {
        QFETCH(QString, link);
        QFETCH(int, kind);
        QFETCH(uint, user);
        const LinkTarget target = LinkTarget::of(QUrl(link));
        // Kinds are compared as int so that the enum needs no metatype to travel through the data
        // table.
        QCOMPARE(int(target.kind), kind);
        QCOMPARE(target.userId, quint32(user));
    }
};

VARNO_REGISTER_TEST(TestFileDrops)
#include "tst_filedrops.moc"
