/*
 * Drives a chat's sending, resending and downloading of files against a fake store and looks at
 * the signals it emits, so no bytes are transferred. Each test builds one ChatUnderTest and calls
 * the chat. Where a transfer has to end, the test plays the transfer service and finishes or fails
 * the Message that came with the uploadFile signal. What the chat stored is read back from the
 * store's lastCreate record. Sending happens on a later turn of the event loop, so tests wait with
 * QTRY_COMPARE, or drain the loop before asserting that nothing was sent.
 */
#include "core/Helpers.h"
#include "model/Chat.h"
#include "model/ChatCipher.h"
#include "model/FileDescription.h"
#include "model/ModelServices.h"
#include "model/User.h"
#include "tests/model/FakeStore.h"
#include "tests/support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include "tests/support/Waits.h"

namespace {

// Passes every message as encrypted.
class PassingCipher : public ChatCipher
{
public:
    // Reports success without touching its arguments, so the message keeps the text the test can
    // compare.
    Result encrypt(SecureBuffer&, const QMap<quint32, QString>&, Message&) override { return Result::Encrypted; }
    QMap<quint32, QString> wrapKey(const SecureBuffer&, const QMap<quint32, QString>&) override { return {}; }
};

// The arguments of one uploadFile signal.
struct UploadRequest
{
    // The indices follow the parameter order of Chat::uploadFile. The message is a shared pointer
    // to the chat's own object, so finishing or failing it through this struct acts on the real
    // message.
    explicit UploadRequest(const QList<QVariant>& args)
        : path(args.at(0).toString())
        , id(args.at(1).toString())
        , message(args.at(2).value<QSharedPointer<Message>>())
        , key(args.at(3).toByteArray())
        , iv(args.at(4).toByteArray())
    {
    }
    QString path;
    QString id;
    QSharedPointer<Message> message;
    QByteArray key;
    QByteArray iv;
};

// A chat with a fake store and, while it lives, a cipher that passes
// everything; spies on what the chat asks of the transfer service and the client.
struct ChatUnderTest
{
    ChatUnderTest() { ModelServices::bindChatCipher(&cipher); }
    // This body runs before the members are destroyed, so the static binding is cleared while the
    // cipher still exists and no later test meets a dangling pointer.
    ~ChatUnderTest() { ModelServices::bindChatCipher(nullptr); }
    UploadRequest upload(int i = 0) const { return UploadRequest(uploads.at(i)); }

    // The order of these members matters: the spies take the address of chat and must follow it,
    // and chat is destroyed before the cipher and the store it works with.
    FakeStore store;
    PassingCipher cipher;
    Chat chat;
    QSignalSpy uploads{&chat, &Chat::uploadFile};
    QSignalSpy downloads{&chat, &Chat::downloadFileRequest};
    QSignalSpy created{&chat, &Chat::messageCreated};
    QSignalSpy shown{&chat, &Chat::messageReceived};
};

} // namespace

// A chat's side of file messages: the upload comes first, the message after.
class TestChatFiles : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Creates missing folders, so "docs/a:b.txt" also makes docs. Returns an empty path when the
    // file can't be opened or fully written; otherwise the file is flushed and closed when it goes
    // out of scope.
    QString fileOf(const QString& relative, int size)
    {
        const QString path = m_dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(size, 'f')) != size)
            return {};
        return path;
    }

private slots:
    // Signal spies record the message pointer by its metatype, so it is registered before the
    // first test runs.
    void initTestCase() { qRegisterMetaType<QSharedPointer<Message>>(); }

    void newFileIsUploadedThenSent()
    {
        ChatUnderTest t;
        t.chat.setId(5);
        const QString path = fileOf("docs/a:b.txt", 1234);

        t.chat.sendFile(path);
        QCOMPARE(t.uploads.count(), 1);
        const UploadRequest up = t.upload();
        QCOMPARE(up.path, path);
        QVERIFY(QRegularExpression("^[a-z0-9]{32}$").match(up.id).hasMatch());
        QCOMPARE(up.key.size(), 32);
        QCOMPARE(up.iv.size(), 16);
        QCOMPARE(t.store.lastCreate.status, int(Message::Uploading));
        QCOMPARE(t.store.lastCreate.filePath, path);
        QCOMPARE(t.shown.count(), 1);
        QVERIFY(up.message->isTransferring());

        const QByteArray text = t.store.lastCreate.text;
        const FileDescription description = FileDescription::parse(text);
        // Only the name in the description has its colon replaced; the local path compared above
        // keeps it, as the file must still be found on disk.
        QCOMPARE(description.name(), QStringLiteral("a.b.txt"));
        QCOMPARE(description.id(), up.id);
        QCOMPARE(description.key(), up.key);
        QCOMPARE(description.iv(), up.iv);
        QVERIFY(text.contains("\"size\": \"1234\""));

        // Nothing is sent before the upload has ended.
        QCoreApplication::processEvents();
        QCOMPARE(t.created.count(), 0);
        up.message->setFileTranserFinished();
        // Finishing the upload does not send within the call: the status is still Uploading here,
        // and messageCreated follows once the event loop runs.
        QCOMPARE(up.message->getStatus(), Message::Uploading);
        QTRY_COMPARE(t.created.count(), 1);
        QCOMPARE(t.created.first().first().value<QSharedPointer<Message>>(), up.message);
    }

    void failedUploadIsResentUnderTheSameDescription()
    {
        ChatUnderTest t;
        t.chat.sendFile(fileOf("again.bin", 10));
        const UploadRequest first = t.upload();
        first.message->setFileTranserError(QStringLiteral("Connection refused"));
        t.chat.resendFile(first.message);
        QCOMPARE(t.uploads.count(), 2);
        const UploadRequest second = t.upload(1);
        // The message text already carries this id, key and iv. An upload under new values would
        // no longer match the description that is sent with it.
        QCOMPARE(second.id, first.id);
        QCOMPARE(second.key, first.key);
        QCOMPARE(second.iv, first.iv);
        QCOMPARE(second.path, first.path);
        // The resend ends in a send.
        second.message->setFileTranserFinished();
        QTRY_COMPARE(t.created.count(), 1);
    }

    void noRowNoUpload()
    {
        ChatUnderTest t;
        // The file itself is fine, so the missing upload can only come from the row that could not
        // be created.
        t.store.failCreate = true;
        t.chat.sendFile(fileOf("norow.bin", 10));
        QCOMPARE(t.uploads.count(), 0);
    }

    void existingFileIsSentWithoutUpload()
    {
        ChatUnderTest t;
        const QByteArray text = FileDescription::build("abc", "x.txt", 3, QByteArray(32, 'k'), QByteArray(16, 'i'));
        // The method is looked up by name at run time, so a renamed slot or a changed argument
        // type shows only as a false return value, hence the check.
        QVERIFY(QMetaObject::invokeMethod(&t.chat, "sendExistingFileAsync", Q_ARG(QString, "/tmp/x.txt"),
                                          Q_ARG(QByteArray, text)));
        QTRY_COMPARE(t.created.count(), 1);
        QCOMPARE(t.uploads.count(), 0);
        QCOMPARE(t.shown.count(), 1);
        // With no upload to wait for, the row starts at Sending and full progress, where a new
        // file starts at Uploading.
        QCOMPARE(t.store.lastCreate.status, int(Message::Sending));
        QCOMPARE(t.store.lastCreate.fileProgress, 1.0f);
    }

    void sendFileAsyncReachesTheChat()
    {
        ChatUnderTest t;
        QVERIFY(QMetaObject::invokeMethod(&t.chat, "sendFileAsync", Q_ARG(QString, fileOf("async.bin", 1))));
        QTRY_COMPARE(t.uploads.count(), 1);
    }

    // A downloaded message that was once uploaded does not send itself again.
    void finishedDownloadSendsNothing()
    {
        ChatUnderTest t;
        t.chat.sendFile(fileOf("both.bin", 100));
        const UploadRequest up = t.upload();
        up.message->setFileTranserError(QStringLiteral("Connection refused"));
        t.chat.downloadFile(up.message);
        // Asked again while the first download is still open, the chat must not request it twice:
        // two calls, one signal.
        t.chat.downloadFile(up.message);
        QCOMPARE(t.downloads.count(), 1);
        up.message->setFileTranserFinished(QStringLiteral("/tmp/both.bin"));
        // Gives a send that was wrongly queued the chance to show up; without it the count of 0
        // would pass too early.
        QCoreApplication::processEvents();
        QCOMPARE(t.created.count(), 0);
    }
};

VARNO_REGISTER_TEST(TestChatFiles)
#include "tst_chatfiles.moc"
