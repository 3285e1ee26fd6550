// A conversation window on a real X display: what Ctrl+C in the page leaves on
// the X clipboard as another program reads it, and files pasted from another
// program's clipboard.
#include "model/Chat.h"
#include "model/Message.h"
#include "model/User.h"
#include "ui/chat/ChatWebWidget.h"
#include "ui/chat/ChatWindow.h"
#include "ui/chat/CustomTextEdit.h"

#include "tests/support/TestRegistry.h"
#include "tests/ui/chat/ChatFixtures.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QWebFrame>
#include <QtTest>
#include "tests/support/Waits.h"

namespace {
constexpr quint32 kMe = 3;
using ChatFixtures::member;

// Runs xclip without blocking the event loop, which must answer its request.
QByteArray xclip(const QStringList& arguments, const QByteArray& input = QByteArray())
{
    QProcess process;
    // The spy is attached before the start, so even a process that ends at once is noticed.
    QSignalSpy finished(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    process.start(QStringLiteral("xclip"), arguments);
    // Failures come back as text in place of the output, so the comparison in the copy test shows
    // the reason.
    if (!process.waitForStarted(TestWait::kEvent))
        return QByteArray("xclip did not start");
    // The default argument is a null array, so a read writes nothing. With input, closing the
    // channel gives xclip the end of file up to which it reads.
    if (!input.isNull()) {
        process.write(input);
        process.closeWriteChannel();
    }
    if (!TestWait::forSignals(finished))
        return QByteArray("xclip did not finish");
    return process.readAllStandardOutput();
}
} // namespace

// Both tests put xclip on the other side of the clipboard: one reads what the page copied, the
// other offers files to paste. Each opens its own window through open(), and cleanup() destroys it
// before the next test.
class TestClipboard : public QObject
{
    Q_OBJECT

    std::unique_ptr<ChatWindow> m_window;

    void open(const QSharedPointer<Chat>& chat)
    {
        m_window = std::make_unique<ChatWindow>(chat);
        m_window->resize(500, 700);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), TestWait::kEvent));
    }

private slots:
    void initTestCase()
    {
        User::setMyId(kMe);
        User::setMyLogin(QStringLiteral("me"));
    }

    void cleanup() { m_window.reset(); }

    void copyReachesOtherPrograms()
    {
        // The login holds markup on purpose: it has to reach the clipboard as literal characters,
        // not as italics.
        auto chat = QSharedPointer<Chat>::create(QList<QSharedPointer<User>>{
            member(7, QStringLiteral("<i>Eve</i>")), member(8, QStringLiteral("carol"))});
        chat->setId(12);
        chat->setStatus(ChatStatus::Active);
        open(chat);
        // History pages come newest first.
        m_window->setHistory({ChatFixtures::storedText(3, kMe, "mine"), ChatFixtures::storedText(2, 7, "second"),
                              ChatFixtures::storedText(1, 7, "first")},
                             false);
        ChatWebWidget* view = m_window->chatView();
        // The selection below covers only what the page holds at that moment, so the messages have
        // to be in it first.
        QTRY_VERIFY_WITH_TIMEOUT(view->isPageReady() && view->pendingScripts() == 0, TestWait::kEvent);
        view->page()->mainFrame()->evaluateJavaScript(
            QStringLiteral("var r = document.createRange(); r.selectNodeContents(document.body);"
                           "window.getSelection().removeAllRanges(); window.getSelection().addRange(r);"));
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        // Messages 3, 2, 1 went in newest first and come out oldest first. The two from user 7
        // share one heading, and the date stands once at the top.
        QCOMPARE(QString::fromUtf8(xclip({QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")})),
                 QStringLiteral("14-12-2026\n(14-12-26 09:30) <i>Eve</i>:\nfirst\nsecond\n(14-12-26 09:30) me:\nmine"));
    }

    void pastedHugeFileIsRefusedOnce()
    {
        QTemporaryDir dir;
        QFile small(dir.filePath(QStringLiteral("one.bin")));
        QFile huge(dir.filePath(QStringLiteral("huge.bin")));
        // One file is within the limit (1 MiB) and one beyond it (3 GiB). Setting the length
        // avoids writing the data; the LL suffix matters because 3 << 30 does not fit a 32-bit
        // int.
        QVERIFY(small.open(QIODevice::WriteOnly) && small.resize(1 << 20));
        QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(3LL << 30));
        // The text/uri-list format ends each URI with CR LF, the last one included.
        const QByteArray list = QUrl::fromLocalFile(small.fileName()).toEncoded() + "\r\n" +
                                QUrl::fromLocalFile(huge.fileName()).toEncoded() + "\r\n";
        // After taking the input, xclip leaves a background process that owns the selection, so
        // the call returns while the files stay on offer.
        xclip({QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
               QStringLiteral("text/uri-list"), QStringLiteral("-i")},
              list);
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::clipboard()->mimeData()->hasUrls(), TestWait::kEvent);

        auto partner = member(7, QStringLiteral("bob"));
        auto chat = QSharedPointer<Chat>::create(partner);
        chat->setId(10);
        chat->setStatus(ChatStatus::Active);
        open(chat);
        m_window->setSignedIn(true);
        CustomTextEdit* input = m_window->inputBox();
        QVERIFY(!input->isLocked());
        QStringList boxes;
        QTimer answerer;
        // The message box is modal and runs its own event loop inside the keyClick below, which
        // returns only once the box is closed. The timer fires in that loop, notes the text and
        // presses OK.
        connect(&answerer, &QTimer::timeout, this, [&boxes] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxes << box->windowTitle() + ": " + box->text();
                box->button(QMessageBox::Ok)->click();
            }
        });
        answerer.start(20);
        input->setFocus();
        QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
        // Comparing the whole list proves that exactly one box appeared for the two pasted files;
        // a missing or second box would fail here too.
        QCOMPARE(boxes, QStringList{QStringLiteral("File transfer error: Maximum file size is 2 GB")});
        QVERIFY(input->toPlainText().isEmpty());
    }
};

VARNO_REGISTER_TEST(TestClipboard)
#include "tst_clipboard.moc"
