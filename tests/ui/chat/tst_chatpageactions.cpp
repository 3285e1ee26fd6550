// The page actions of a real conversation window: what lies under the mouse,
// copying a selection of the page, searching the page.
#include "model/Chat.h"
#include "model/FileDescription.h"
#include "model/Message.h"
#include "model/User.h"
#include "ui/chat/ChatContextMenu.h"
#include "ui/chat/ChatFiles.h"
#include "ui/chat/ChatFileSettings.h"
#include "ui/chat/ChatPageActions.h"
#include "ui/chat/ChatSearch.h"
#include "ui/chat/ChatWebWidget.h"
#include "ui/chat/ChatWindow.h"
#include "ui/chat/CustomTextEdit.h"
#include "ui/chat/MessageMenu.h"
#include "ui/chat/PageHit.h"
#include "ui/chat/PagePictures.h"
#include "ui/chat/SearchWidget.h"

#include "tests/support/ModalAnswer.h"
#include "tests/support/SilentChild.h"
#include "tests/support/NoLauncher.h"
#include "tests/support/TestRegistry.h"
#include "tests/ui/chat/ChatFixtures.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QAbstractButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTranslator>
#include <QLineEdit>
#include <QSignalSpy>
#include <QWebFrame>
#include <QtTest>
#include "tests/support/Waits.h"

namespace {
// The signed-in user's id. It must differ from 7 and 8, the two peers in init, so that message 4
// counts as the user's own.
constexpr quint32 kMe = 3;

using ChatFixtures::member;
using ChatFixtures::png;

QSharedPointer<Message> text(quint64 id, quint32 from, const QByteArray& body)
{
    return ChatFixtures::storedText(id, from, body);
}

// Answers as the link checker would: every link is a picture with these bytes.
class PictureLinks : public QObject
{
    Q_OBJECT
public:
    // Read when downloadImage runs, so it has to be set before a message with a link is added.
    QByteArray picture;

public slots:
    // The signal is emitted inside the call, with the arguments in another order: link, id, number
    // come in and id, number, link go out. A receiver that should get the answer only after its
    // own call has returned needs a queued connection.
    void checkLinkImage(QString link, qlonglong id, int number) { emit checked(true, id, number, link); }
    void downloadImage(QString link, qlonglong id, int number) { emit downloaded(id, number, link, picture); }

signals:
    void checked(bool result, qlonglong id, qlonglong number, QString link);
    void downloaded(qlonglong id, int number, QString link, QByteArray body);
};

// Runs the code in the main frame and returns the value of its last expression. That is why the
// scripts here end in a bare expression; a JavaScript array comes back as a QVariantList.
QVariant js(ChatWindow& window, const QString& code)
{
    return window.chatView()->page()->mainFrame()->evaluateJavaScript(code);
}
} // namespace

class TestChatPageActions : public QObject
{
    Q_OBJECT

    std::unique_ptr<ChatWindow> m_window;

private slots:
    // Qt Test runs this before each test function and each data row, so no test sees the messages,
    // selection or search state of another. The user's identity is set before the chat and the
    // window are built.
    void init()
    {
        User::setMyId(kMe);
        User::setMyLogin(QStringLiteral("me"));
        // The first name carries a tag and an ampersand so that the copy test can tell a name kept
        // literally from one read as markup or left as entities.
        auto chat = QSharedPointer<Chat>::create(
            QList<QSharedPointer<User>>{member(7, QStringLiteral("<b>Eve</b> & co")), member(8, QStringLiteral("carol"))});
        chat->setId(12);
        chat->setChatName(QStringLiteral("Team"));
        chat->setStatus(ChatStatus::Active);
        m_window = std::make_unique<ChatWindow>(chat);
        m_window->resize(500, 700);
        m_window->show();
        // History pages come newest first.
        m_window->setHistory({text(5, 8, "from carol"), text(4, kMe, "mine"), text(3, 7, "third"),
                              text(2, 7, "second\nline"), text(1, 7, "first")},
                             false);
        // The page loads and runs its scripts asynchronously. Without this wait a test could look
        // for a message element that is not there yet.
        QTRY_VERIFY_WITH_TIMEOUT(m_window->chatView()->isPageReady() && m_window->chatView()->pendingScripts() == 0,
                                 TestWait::kEvent);
    }

    void cleanup()
    {
        // The link image functions are bound statically and outlive the window, so they are
        // cleared here; otherwise those set by picturesReachThePage would still apply in later
        // tests.
        m_window.reset();
        ChatFileSettings::bindLinkImages(nullptr, nullptr);
    }

    void hitFindsTheMessageBlock()
    {
        // getBoundingClientRect measures from the visible area's corner, the same coordinates
        // PageHit::at is given below.
        const QVariantList r = js(*m_window, QStringLiteral(
            "var r = document.getElementById('2').querySelector('.text').getBoundingClientRect();"
            "[r.left, r.top, r.width, r.height]")).toList();
        QCOMPARE(r.size(), 4);
        const QRect box(r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3].toInt());
        // An empty rectangle would mean the text has not been laid out, and its centre would prove
        // nothing.
        QVERIFY(box.isValid());
        const PageHit hit = PageHit::at(m_window->chatView()->page()->mainFrame(), box.center());
        QCOMPARE(hit.messageId, quint64(2));
        QVERIFY(hit.link.isEmpty());
        // A point outside the page belongs to no message, which is reported as id 0.
        QCOMPARE(PageHit::at(m_window->chatView()->page()->mainFrame(), QPoint(-5, -5)).messageId, quint64(0));
    }

    void selectionCopiesWithEscapedHeaders()
    {
        // Old ranges are removed first so that the selection is exactly the body, with the date
        // line and all five messages.
        js(*m_window, QStringLiteral("var r = document.createRange(); r.selectNodeContents(document.body);"
                                     "window.getSelection().removeAllRanges(); window.getSelection().addRange(r);"));
        QVERIFY(!m_window->chatView()->selectedHtml().isEmpty());
        m_window->pageActions()->contextMenu()->copyToClipboard(QVariant());
        // The date line comes once, then one header for each run of messages by the same sender:
        // messages 1, 2 and 3 stand under one header, 4 and 5 under their own. The break inside
        // message 2 survives, the name shows its tag and ampersand literally, and no line break
        // follows the last message.
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("14-12-2026\n(14-12-26 09:30) <b>Eve</b> & co:\nfirst\nsecond\nline\nthird\n"
                                "(14-12-26 09:30) me:\nmine\n(14-12-26 09:30) carol:\nfrom carol"));
    }

    // Cancelling a transfer from the message menu reaches the window's
    // listeners (the file service) with the message's id, whole.
    void transferCancelReachesTheWindowsListeners()
    {
        QSignalSpy cancels(m_window.get(), &ChatWindow::transferCancel);
        // The signal is emitted by hand, so no menu has to open. The id is 2 to the power 40, or
        // 1099511627776; cut to 32 bits anywhere on the way it would arrive as 0.
        emit m_window->pageActions()->contextMenu()->entries()->cancelTransfer(qlonglong(1) << 40);
        QCOMPARE(cancels.count(), 1);
        QCOMPARE(cancels.first().first().toULongLong(), quint64(1) << 40);
    }

    void pageSearchSelectsWithoutAskingTheChat()
    {
        m_window->pageActions()->showSearch();
        SearchWidget* bar = m_window->pageActions()->searchBar();
        QVERIFY(bar->isVisible());
        QTest::keyClicks(bar->edit(), QStringLiteral("second"));
        QTest::keyClick(bar->edit(), Qt::Key_Return);
        // Checked without waiting, so the search has to select its match while the Return key is
        // being handled. The word occurs only in message 2.
        QCOMPARE(m_window->chatView()->selectedText(), QStringLiteral("second"));
        QVERIFY(!m_window->pageActions()->search()->isPending());
    }

    void searchModeEnds_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("searchModeAfter");
        QTest::newRow("End in the page") << "end" << false;
        QTest::newRow("a message sent") << "send" << false;
        QTest::newRow("Enter in a blank box sends nothing") << "blank" << true;
        QTest::newRow("another key in the page") << "home" << true;
    }

    void searchModeEnds()
    {
        QFETCH(QString, how);
        QFETCH(bool, searchModeAfter);
        ChatSearch* search = m_window->pageActions()->search();
        // The mode is switched on directly, without a search, so the rows test only what ends it.
        search->setSearchMode(true);
        m_window->setSignedIn(true);
        CustomTextEdit* input = m_window->inputBox();
        if (how == QLatin1String("end") || how == QLatin1String("home")) {
            // End and Home go to the page view, while the other two rows type into the input box;
            // the same mode has to react to both widgets.
            QTest::keyClick(m_window->chatView(), how == QLatin1String("end") ? Qt::Key_End : Qt::Key_Home);
        } else {
            // Two spaces rather than an empty string: the box has content, but nothing worth
            // sending, and Return alone must not end the mode.
            input->setPlainText(how == QLatin1String("send") ? QStringLiteral("hello") : QStringLiteral("  "));
            QTest::keyClick(input, Qt::Key_Return);
        }
        QCOMPARE(search->isSearchMode(), searchModeAfter);
    }

    // A picture file finished while the window is open, and a picture behind
    // a link, are shown on the page and kept for the message.
    void picturesReachThePage_data()
    {
        QTest::addColumn<bool>("link");
        QTest::addColumn<QString>("image"); // the page's picture
        QTest::newRow("picture file finished") << false << "#f9 img.photo_preview";
        // The element id joins the message id and the link's number, counted from 0. In the text
        // of message 9, a.txt is link 0 and cat.png is link 1, hence a9_1.
        QTest::newRow("picture behind a link") << true << "#a9_1 img.photo_preview";
    }

    void picturesReachThePage()
    {
        QFETCH(bool, link);
        QFETCH(QString, image);
        PagePictures* pictures = m_window->pageActions()->pictures();
        // Set up before the message is added so that the first signal cannot be missed.
        QSignalSpy cached(pictures, &PagePictures::imageCached);
        PictureLinks links;
        links.picture = png();
        // PictureLinks answers inside the call that asks it. Queued connections hold the answer
        // back until the event loop runs, so PagePictures gets it after its own call has returned,
        // as it would from a network.
        connect(&links, &PictureLinks::checked, pictures, &PagePictures::onImageCheckFinished, Qt::QueuedConnection);
        connect(&links, &PictureLinks::downloaded, pictures, &PagePictures::onImageDownloadFinished, Qt::QueuedConnection);
        pictures->setChecker(&links);
        ChatFileSettings::bindLinkImages([] { return true; }, [] { return false; });
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cat.png"));
        if (link) {
            // PictureLinks would call a.txt a picture too, yet the first cached picture is
            // expected to be number 1. The link ending in .txt must therefore not produce one
            // ahead of it.
            m_window->addMessage(text(9, 7, "see https://example.com/a.txt and https://example.com/cat.png"));
        } else {
            const QJsonObject description{{"id", "f9"}, {"name", "cat.png"}, {"size", links.picture.size()}};
            auto file = text(9, 7, FileDescription::marker() + QJsonDocument(description).toJson());
            // The message is on the page before its file is finished, so the picture has to arrive
            // as an update to a message already shown.
            m_window->addMessage(file);
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly) && out.write(links.picture) == links.picture.size());
            // Closing writes out buffered bytes; the file must be complete before the message
            // announces it.
            out.close();
            file->setFileTranserFinished(path);
        }
        QVERIFY(TestWait::forSignals(cached));
        QCOMPARE(cached.first().at(0).value<quint64>(), quint64(9));
        QVERIFY(!cached.first().at(1).toString().isEmpty());
        // The third argument is the link's number within the message; a picture file reports 0.
        QCOMPARE(cached.first().at(2).toInt(), link ? 1 : 0);
        // The signal may come before the page has changed, so the page is polled. The script gives
        // an empty string while the element is missing, which just leads to another try. The
        // picture has to be embedded as a data address, not referred to by path.
        QTRY_VERIFY(js(*m_window, QStringLiteral("var i = document.querySelector('%1'); i ? i.getAttribute('src') : ''")
                                      .arg(image))
                        .toString()
                        .startsWith(QLatin1String("data:image/png;base64,")));
    }

    // A voice file whose download ends while the window is open turns into a
    // player with its length and waveform.
    void finishedVoiceFileGetsItsPlayer()
    {
        QTemporaryDir dir;
        // The apostrophe checks quoting: the path travels into the page, where an unescaped one
        // could end a string early. The name also differs from the one in the description, so the
        // player must use the path of the saved file.
        const QString path = dir.filePath(QStringLiteral("it's voice.ogg"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("ogg") == 3);
        file.close();
        const QJsonObject description{{"id", "f9"}, {"name", "voice.ogg"}, {"size", 3}, {"type", "voice"},
                                      {"duration", 7}, {"volume_peaks", QJsonArray{10, 200, 30}}};
        auto voice = text(9, 7, FileDescription::marker() + QJsonDocument(description).toJson());
        m_window->addMessage(voice);
        // Once the scripts have run, "none" below means that the message is there without a
        // player, not that the message itself is still on its way.
        QTRY_VERIFY(m_window->chatView()->pendingScripts() == 0);
        const QString player = QStringLiteral("var v = document.querySelector('#f9 .voice_message');"
                                              "v ? v.getAttribute('data-duration') + ' ' + v.getAttribute('data-source') : 'none'");
        QCOMPARE(js(*m_window, player).toString(), QStringLiteral("none"));
        voice->setFileTranserFinished(path);
        // The description gives the duration in seconds and the page holds milliseconds: 7 becomes
        // 7000.
        QTRY_COMPARE(js(*m_window, player).toString(), QStringLiteral("7000 ") + path);
        QVERIFY(js(*m_window, QStringLiteral("document.querySelector('#f9 .progress').getAttribute('style')"))
                    .toString()
                    .contains(QStringLiteral("svg")));
    }

    // A file, a folder or a web address that no program on the desktop
    // opens says so in a box, naming where the file is.
    void nothingOpensItSaysWhere_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("language");
        QTest::newRow("file") << QStringLiteral("file") << QStringLiteral("en");
        QTest::newRow("folder") << QStringLiteral("folder") << QStringLiteral("en");
        QTest::newRow("address") << QStringLiteral("address") << QStringLiteral("en");
        QTest::newRow("file, Russian") << QStringLiteral("file") << QStringLiteral("ru");
    }

    void nothingOpensItSaysWhere()
    {
        QFETCH(QString, target);
        QFETCH(QString, language);
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(":/varno_%1.qm").arg(language)));
        QCoreApplication::installTranslator(&translator);
        // The check macros return early on failure; the guard takes the translator out on those
        // paths too, so a Russian row cannot change the language of later tests.
        const auto untranslate = qScopeGuard([&translator] { QCoreApplication::removeTranslator(&translator); });
        QTemporaryDir dir;
        // The tag and the ampersand in the name must appear in the box exactly as they are on
        // disk.
        const QString path = dir.filePath(QStringLiteral("<b>notes & co.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("abc") == 3);
        file.close();
        const NoLauncher desktop;
        QVERIFY(desktop.isReady());
        QStringList shown;
        // The watch has to stay alive while links are opened below. It records each box and
        // presses OK, since an unanswered modal box would hold up the test.
        const ModalAnswer::Watch watch = ModalAnswer::each<QMessageBox>([&shown](QMessageBox* box) {
            shown << box->windowTitle() + QStringLiteral(": ") + box->text();
            // With automatic text format, Qt could take the tag in the path for rich text and show
            // a wrong file name.
            QCOMPARE(box->textFormat(), Qt::PlainText);
            box->button(QMessageBox::Ok)->click();
        });
        ChatFiles* files = m_window->pageActions()->files();
        QString expected;
        if (target == QLatin1String("file")) {
            const QJsonObject description{
                {"id", "f9"}, {"name", "<b>notes & co.txt"}, {"size", 3}, {"type", "file"}};
            auto message = text(9, 7, FileDescription::marker() + QJsonDocument(description).toJson());
            m_window->addMessage(message);
            message->setFileTranserFinished(path);
            // fromLocalFile encodes the question mark, so the suffix arrives as part of the path.
            // The expected text ends in the bare path, so the click handler has to cut the suffix
            // off before it opens or names the file.
            files->onLinkClicked(QUrl::fromLocalFile(path + QStringLiteral("?filetext=x")), 9);
            expected = language == QLatin1String("ru")
                           ? QString::fromUtf8("Не удаётся открыть: Ни одна программа на этом компьютере не может "
                                               "открыть файл. Он сохранён здесь:\n")
                           : QStringLiteral("Cannot open: No program on this computer could open the file. It is saved "
                                            "here:\n");
            expected += path;
        } else if (target == QLatin1String("folder")) {
            files->openFolder(dir.path());
            expected = QStringLiteral("Cannot open: No program on this computer could open the folder:\n") + dir.path();
        } else {
            files->onLinkClicked(QUrl(QStringLiteral("https://example.com/a?b=<c>")), 0);
            // The address is shown in encoded form: the angle brackets of the link appear as %3C
            // and %3E.
            expected = QStringLiteral("Cannot open: No program on this computer could open the address:\n"
                                      "https://example.com/a?b=%3Cc%3E");
        }
        // Comparing the whole list also fails if a second box has appeared by then. It is retried
        // because the box may open only once events are processed.
        QTRY_COMPARE(shown, QStringList{expected});
    }

    // A click on a voice message's play button that cannot play says why in
    // a line under the message: a file the player cannot read, or no sound
    // output at all (this binary again, without one).
    void voiceClickThatCannotPlaySaysWhy_data()
    {
        QTest::addColumn<bool>("soundOutput");
        QTest::newRow("unreadable file") << true;
        QTest::newRow("no sound output") << false;
    }

    void voiceClickThatCannotPlaySaysWhy()
    {
        QFETCH(bool, soundOutput);
        if (soundOutput) {
            // Only the beginning is compared, which leaves room for a reason after it. The
            // helper's own failure texts, such as "no play button", do not match and so fail here.
            QVERIFY(clickVoiceMessage().startsWith(QLatin1String("The voice message cannot be played")));
            return;
        }
        int exitCode = 0;
        const QString output = runWithoutSoundOutput(QStringLiteral("TestChatPageActions"),
                                                     QStringLiteral("voiceClickWithoutSoundOutputChild"),
                                                     {{QStringLiteral("VARNO_VOICE_CLICK_CHILD"), QStringLiteral("1")}},
                                                     &exitCode);
        QVERIFY2(exitCode == 0, qPrintable(output));
        // The exit code is not enough: a skipped test also ends with 0. The PASS line proves that
        // the child really ran its check.
        QVERIFY2(output.contains(QLatin1String("PASS   : TestChatPageActions::voiceClickWithoutSoundOutputChild()")),
                 qPrintable(output));
    }

    // The child of voiceClickThatCannotPlaySaysWhy.
    void voiceClickWithoutSoundOutputChild()
    {
        // As a private slot this also runs in the ordinary pass, where there may well be sound
        // output; the variable set by the parent tells the two apart.
        if (!qEnvironmentVariableIsSet("VARNO_VOICE_CLICK_CHILD"))
            QSKIP("runs as the child of voiceClickThatCannotPlaySaysWhy");
        QCOMPARE(clickVoiceMessage(), QStringLiteral("No sound output: voice messages cannot be played"));
    }

private:
    // A downloaded voice message of bytes no player reads, clicked with the
    // mouse on its play button; returns the text under it once there is one.
    QString clickVoiceMessage()
    {
        // The directory lives until the function returns, so the file is still on disk while the
        // player tries to read it.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("voice.ogg"));
        QFile file(path);
        // QVERIFY cannot be used in a function that returns a value, so each failure returns a
        // short text that no caller expects and that then shows up in the failed comparison.
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(4096, 'x')) != 4096)
            return QStringLiteral("no file");
        file.close();
        const QJsonObject description{{"id", "f9"}, {"name", "voice.ogg"}, {"size", 4096}, {"type", "voice"},
                                      {"duration", 7}, {"volume_peaks", QJsonArray{10, 200, 30}}};
        auto voice = text(9, 7, FileDescription::marker() + QJsonDocument(description).toJson());
        m_window->addMessage(voice);
        voice->setFileTranserFinished(path);
        // Gives the button's centre, or an empty array while the button is missing or has no
        // height. Two values therefore mean that it is laid out and can be clicked.
        const QString button = QStringLiteral(
            "var b = document.querySelector('#f9 .play_button'); var r = b ? b.getBoundingClientRect() : null;"
            "r && r.height > 0 ? [r.left + r.width / 2, r.top + r.height / 2] : []");
        if (!QTest::qWaitFor([&] { return js(*m_window, button).toList().size() == 2; }, TestWait::kEvent))
            return QStringLiteral("no play button");
        const QVariantList at = js(*m_window, button).toList();
        const QPoint point(at[0].toInt(), at[1].toInt());
        QWidget* view = m_window->chatView();
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, point);
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, point);
        const QString note = QStringLiteral(
            "var n = document.getElementById('9').querySelector('.voice_problem'); n ? n.textContent : ''");
        // The player reports its failure some time after the click, so the note is polled; the
        // script yields an empty string until the note exists.
        if (!QTest::qWaitFor([&] { return !js(*m_window, note).toString().isEmpty(); }, TestWait::kEvent))
            return QStringLiteral("nothing under the message");
        return js(*m_window, note).toString();
    }
};

// The class name is repeated as text in voiceClickThatCannotPlaySaysWhy, for the child's arguments
// and its PASS line, so a rename has to cover those as well.
VARNO_REGISTER_TEST(TestChatPageActions)
#include "tst_chatpageactions.moc"
