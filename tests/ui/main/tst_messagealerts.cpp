/*
 * Drives a MainWindow's alerts with made-up chats and messages, then checks the sounds, popups,
 * chat windows and signals that result. Each test builds its own window around one shared settings
 * object, hands it chats through onContactListReceived where the case needs them, and raises the
 * alert directly with newMessage or through a chat, a contact request or a sign-in result. Signal
 * spies are attached before the alert, because much of the work is done by the time the call
 * returns. The settings outlive each window, so a test that changes a flag sets it back for the
 * tests after it.
 */
#include "core/GlobalSettings.h"
#include "core/Resources.h"
#include "core/Sound.h"
#include "core/ThreadCall.h"
#include "model/Chat.h"
#include "model/FileDescription.h"
#include "model/Message.h"
#include "model/User.h"
#include "tests/support/TempAppDir.h"
#include "tests/support/ScopedThread.h"
#include "tests/support/TestRegistry.h"
#include "ui/chat/ChatWindow.h"
#include "ui/chat/ReadReceipts.h"
#include "ui/main/ChatWindowRegistry.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MessageAlerts.h"
#include "ui/main/Popup.h"
#include "ui/main/TrayPopupWidget.h"

#include <QElapsedTimer>
#include <QListWidget>
#include <QMediaPlayer>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTextBrowser>
#include <QThread>
#include <QtTest>
#include "tests/support/Waits.h"

namespace {
// Set as the user's own id in initTestCase, so a message from 1000 counts as the user's own. The
// partners' ids in the tests all differ from it.
constexpr quint32 kMe = 1000;

// The number of partners decides the kind of chat: {7} gives a dialogue, {7, 8} a group whose
// popups put the sender before the text. Each user's login is made from the id, so an expected
// "user8: see you" can be traced back to partner 8.
QSharedPointer<Chat> chatWith(quint32 chatId, QList<quint32> partners, const QString& name = QString())
{
    QList<QSharedPointer<User>> users;
    for (quint32 id : partners) {
        auto user = QSharedPointer<User>::create();
        user->setId(id);
        user->setLogin(QStringLiteral("user%1").arg(id));
        users << user;
    }
    auto chat = users.size() == 1 ? QSharedPointer<Chat>::create(users.first()) : QSharedPointer<Chat>::create(users);
    chat->setId(chatId);
    chat->setStatus(ChatStatus::Active);
    if (!name.isEmpty())
        chat->setChatName(name);
    return chat;
}

// The server id is the number the tests look for in a popup's "id" property. The constructor gets
// a different one, 1077 for the default 77, so a popup that carried that number instead would fail
// the comparison.
QSharedPointer<Message> message(quint32 chatId, quint32 from, const QByteArray& text,
                                Message::Status status = Message::Delivered, quint64 serverId = 77)
{
    auto m = QSharedPointer<Message>::create(serverId + 1000);
    m->setChatId(chatId);
    m->setFromId(from);
    m->setText(text);
    m->setServerId(serverId);
    m->setDate(QDateTime::currentDateTime());
    m->setStatus(status, true);
    return m;
}

// The marker at the start makes the text count as a file; the empty JSON object after it is enough
// for the sound and popup rules tested here.
QByteArray fileText() { return FileDescription::marker() + QByteArray("{}"); }
} // namespace

// What the user is told of a chat's message: which sound, whether a popup
// and what it says, and whether a window opens.
class TestMessageAlerts : public QObject
{
    Q_OBJECT
    std::unique_ptr<TempAppDir> m_dir;
    // Every window under test holds a plain pointer to this object, so it has to outlive them all.
    // Declared after the directory, it would also be destroyed before it.
    std::unique_ptr<GlobalSettings> m_settings;

private slots:
    // The order matters: the temporary directory is in place before the resources and the settings
    // are set up.
    void initTestCase()
    {
        m_dir = std::make_unique<TempAppDir>();
        Resources::init();
        User::setMyId(kMe);
        m_settings = std::make_unique<GlobalSettings>();
    }

    void cleanupTestCase() { m_settings.reset(); }

    // Each row gives soundFor one mix of message and chat traits, with the player it must choose.
    // For own messages the status decides between a sound and silence; the service flag can
    // override that.
    void soundTable_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("mine");
        QTest::addColumn<bool>("file");
        QTest::addColumn<bool>("group");
        QTest::addColumn<bool>("service");
        QTest::addColumn<int>("player"); // -1: none
        QTest::newRow("own, being sent") << int(Message::Sending) << true << false << false << false
                                         << int(MessageAlerts::SentMessage);
        QTest::newRow("own, sent elsewhere") << int(Message::Sent) << true << false << false << false << -1;
        // Same sender and status as the row above: the service flag alone turns silence into the
        // sound of a received message.
        QTest::newRow("own in the service chat") << int(Message::Sent) << true << false << false << true
                                                 << int(MessageAlerts::ReceivedMessage);
        QTest::newRow("received") << int(Message::Delivered) << false << false << false << false
                                  << int(MessageAlerts::ReceivedMessage);
        // Both the file and the group trait are set here, which shows that the file sound goes
        // before the group sound.
        QTest::newRow("file in a group") << int(Message::Delivered) << false << true << true << false
                                         << int(MessageAlerts::FileIncoming);
        QTest::newRow("group") << int(Message::Delivered) << false << false << true << false
                               << int(MessageAlerts::GroupMessage);
    }

    void soundTable()
    {
        QFETCH(int, status);
        QFETCH(bool, mine);
        QFETCH(bool, file);
        QFETCH(bool, group);
        QFETCH(bool, service);
        QFETCH(int, player);
        MainWindow w;
        w.setSettings(m_settings.get());
        const auto m = message(5, mine ? kMe : 7, file ? fileText() : QByteArray("hi"), Message::Status(status));
        // Players are compared by address, so the test checks which Sound object was picked, not
        // merely that there is one. Null stands for silence.
        Sound* expected = player < 0 ? nullptr : w.alerts()->player(MessageAlerts::Player(player));
        QCOMPARE(w.alerts()->soundFor(*m, group, service), expected);
        // The general switch goes before every rule of the table: the same message must now give
        // null. It is switched on again for the next row.
        m_settings->setFEnableSounds(false);
        QCOMPARE(w.alerts()->soundFor(*m, group, service), nullptr);
        m_settings->setFEnableSounds(true);
    }

    // A message to a chat whose window is not open: the sound plays, a
    // popup names the chat and the sender, and a minimized window flashes.
    void messageToAChatWithoutWindow()
    {
        MainWindow w;
        w.setSettings(m_settings.get());
        const auto team = chatWith(6, {7, 8}, QStringLiteral("Team"));
        w.onContactListReceived({team});
        // The spy must exist before the alert, since the count is read right after newMessage with
        // no wait: the sound has to start within the call.
        QSignalSpy played(w.alerts()->player(MessageAlerts::GroupMessage), &Sound::started);
        w.alerts()->newMessage(message(6, 8, "see you"));
        QCOMPARE(w.popups()->popups().size(), 1);
        const Popup* popup = w.popups()->popups().at(0);
        QCOMPARE(popup->title(), QStringLiteral("Team"));
        QCOMPARE(popup->shownText(), QStringLiteral("user8: see you"));
        // A popup carries two numbers: its "id" property is the message's server id, here the
        // default 77, and its value is the chat's id, here 6.
        QCOMPARE(popup->property("id").toULongLong(), 77ull);
        QCOMPARE(popup->value().toUInt(), 6u);
        // Nobody opened this window: the alert itself made it, minimized, so that it does not
        // cover what the user is doing.
        ChatWindow* window = w.chatWindows()->findById(6);
        QVERIFY(window);
        QVERIFY(window->isMinimized());
        QVERIFY(window->readReceipts()->isFlashing());
        QCOMPARE(played.count(), 1);
        // Started only tells that playing was asked for. Reaching the end of the media shows that
        // the sound could be loaded and played through.
        QTRY_VERIFY_WITH_TIMEOUT(w.alerts()->player(MessageAlerts::GroupMessage)->lastStatus()
                                     == QMediaPlayer::EndOfMedia, TestWait::kEvent);
        w.clear();
    }

    void popupTexts_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<quint32>("from");
        QTest::addColumn<QString>("shown");
        QTest::newRow("text") << QByteArray("hello") << 7u << QStringLiteral("hello");
        // A sticker code anywhere in the text replaces the whole text: "look" and "here" are not
        // shown.
        QTest::newRow("sticker") << QByteArray("look **12-3** here") << 7u << QStringLiteral("Sticker");
        QTest::newRow("file") << fileText() << 7u << QStringLiteral("Incoming file");
        // Id 99 is not among the group's partners 7 and 8, so there is no login to show and the
        // name is made from the id. The capital letter in "User99" tells it from the logins of
        // chatWith, such as "user7".
        QTest::newRow("unknown sender in a group") << QByteArray("hi") << 99u << QStringLiteral("User99: hi");
    }

    void popupTexts()
    {
        QFETCH(QByteArray, text);
        QFETCH(quint32, from);
        QFETCH(QString, shown);
        MainWindow w;
        w.setSettings(m_settings.get());
        // The sender's id also picks the chat: 99 gets the group, where a sender's name is shown,
        // and the others get the dialogue with user 7, where the text stands alone.
        const auto chat = from == 99 ? chatWith(6, {7, 8}, QStringLiteral("Team")) : chatWith(5, {7});
        w.onContactListReceived({chat});
        w.alerts()->newMessage(message(chat->getId(), from, text));
        QCOMPARE(w.popups()->popups().size(), 1);
        QCOMPARE(w.popups()->popups().at(0)->shownText(), shown);
        w.clear();
    }

    // Cases that show no popup; `window` tells whether a window opens.
    void noPopup_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("window");
        QTest::newRow("muted chat") << QStringLiteral("muted") << false;
        QTest::newRow("chat not listed") << QStringLiteral("unlisted") << false;
        QTest::newRow("own message being sent") << QStringLiteral("own") << false;
        // Being locked or having popups off silences only the popup; the chat's window is still
        // made. In the three rows above, no window appears either.
        QTest::newRow("locked by PIN") << QStringLiteral("locked") << true;
        QTest::newRow("popups off") << QStringLiteral("off") << true;
    }

    void noPopup()
    {
        QFETCH(QString, situation);
        QFETCH(bool, window);
        MainWindow w;
        w.setSettings(m_settings.get());
        const auto chat = chatWith(5, {7});
        chat->setMuted(situation == QLatin1String("muted"));
        if (situation != QLatin1String("unlisted"))
            w.onContactListReceived({chat});
        // The lock comes after the contact list, so the chat is already known when its message
        // arrives.
        if (situation == QLatin1String("locked"))
            w.onNeedPinCode();
        m_settings->setShowPopupOnMessages(situation != QLatin1String("off"));
        const bool own = situation == QLatin1String("own");
        w.alerts()->newMessage(message(5, own ? kMe : 7, "hi", own ? Message::Sending : Message::Delivered));
        // Set back before the checks: a failed QCOMPARE or QVERIFY returns from the function at
        // once and would leave popups off for the tests that follow.
        m_settings->setShowPopupOnMessages(true);
        QVERIFY(w.popups()->popups().isEmpty());
        QCOMPARE(w.chatWindows()->findById(5) != nullptr, window);
        w.clear();
    }

    // A row that changes while the alert is raised (the popup and the tray
    // picture) emits no itemChanged, so it is not taken for a rename by the
    // user; the list speaks again afterwards.
    void contactListQuietWhileAlerting()
    {
        MainWindow w;
        w.setSettings(m_settings.get());
        w.onContactListReceived({chatWith(5, {7}, QStringLiteral("Bob"))});
        auto* list = w.findChild<QListWidget*>(QStringLiteral("contactList"));
        QVERIFY(list && list->count() == 1);
        QSignalSpy changed(list, &QListWidget::itemChanged);
        QSignalSpy renamed(&w, &MainWindow::customNicknameChanged);
        // Stays at -1 if the slot below never runs, so the later comparison with 1 proves two
        // things: the signal came, and the popup was already up by then.
        int popupsWhileQuiet = -1;
        // The tray signal comes in the middle of newMessage, which gives the test a place to
        // change a row while the alert is still being raised.
        connect(w.alerts(), &MessageAlerts::trayIconChanged, list, [&] {
            popupsWhileQuiet = w.popups()->popups().size();
            list->item(0)->setData(Qt::UserRole, QStringLiteral("Robert"));
        });
        w.alerts()->newMessage(message(5, 7, "hi"));
        QCOMPARE(popupsWhileQuiet, 1);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(renamed.count(), 0);
        QVERIFY(!list->signalsBlocked());
        // The name must differ from "Robert": an item that is given the value it already holds
        // emits no itemChanged, and the check would fail for the wrong reason.
        list->item(0)->setData(Qt::UserRole, QStringLiteral("Rob"));
        QCOMPARE(changed.count(), 1);
        w.clear();
    }

    // Names and texts from other people show as typed, never as markup.
    void popupShowsMarkupAsTyped()
    {
        MainWindow w;
        w.setSettings(m_settings.get());
        const auto team = chatWith(6, {7, 8}, QStringLiteral("<i>Team</i>"));
        // The nickname takes the place of the login "user8" in the popup, so the title, the sender
        // and the text all carry markup.
        team->getParticipant(8)->setNickname(QStringLiteral("<b>Eve</b>"));
        w.onContactListReceived({team});
        // The text has both a tag and an entity, as the two go wrong differently: read as HTML,
        // the tag would vanish and the entity would turn into a single ampersand.
        w.alerts()->newMessage(message(6, 8, "<img src=x>&amp;"));
        QCOMPARE(w.popups()->popups().size(), 1);
        const Popup* popup = w.popups()->popups().at(0);
        QCOMPARE(popup->title(), QStringLiteral("<i>Team</i>"));
        QCOMPARE(popup->shownText(), QStringLiteral("<b>Eve</b>: <img src=x>&amp;"));
        w.clear();
    }

    // A flood of messages: one popup per chat showing its newest message,
    // one sort per turn of the event loop, the tray picture set once and a
    // sound at most every MessageAlerts::soundInterval ms.
    void floodIsToldCalmly()
    {
        m_settings->setFOpenNewDialogs(false); // no window of the chats takes the focus
        MainWindow w;
        w.setSettings(m_settings.get());
        w.onContactListReceived({chatWith(5, {7}, QStringLiteral("Bob")), chatWith(6, {7, 8}, QStringLiteral("Team"))});
        auto* tray = w.findChild<QSystemTrayIcon*>();
        QVERIFY(tray);
        QSignalSpy sorts(w.alerts(), &MessageAlerts::sortRequested);
        QSignalSpy dialogueSounds(w.alerts()->player(MessageAlerts::ReceivedMessage), &Sound::started);
        QSignalSpy groupSounds(w.alerts()->player(MessageAlerts::GroupMessage), &Sound::started);
        QElapsedTimer flood;
        flood.start();
        // The first message goes out alone, so that the tray picture it sets can be noted and
        // compared after the flood.
        w.alerts()->newMessage(message(5, 7, "first", Message::Delivered, 100));
        const qint64 trayPicture = tray->icon().cacheKey();
        constexpr int kMessages = 400;
        // Odd numbers go to the group 6 and even ones to the dialogue 5, all from user 7, who is
        // in both. With 400 messages the last for chat 5 is 398, server id 498, and the last for
        // chat 6 is 399.
        for (int i = 1; i < kMessages; ++i)
            w.alerts()->newMessage(message(i % 2 ? 6 : 5, 7, QByteArray::number(i), Message::Delivered, 100 + i));
        // Read before the checks, so that their own time does not loosen the limit on the sounds.
        const qint64 elapsed = flood.elapsed();
        QCOMPARE(w.popups()->popups().size(), 2);
        // Bob's popup stays first although the last message was the group's: a newer message
        // changes the chat's popup in place and does not move it.
        QCOMPARE(w.popups()->popups().at(0)->title(), QStringLiteral("Bob"));
        QCOMPARE(w.popups()->popups().at(0)->shownText(), QString::number(kMessages - 2));
        QCOMPARE(w.popups()->popups().at(0)->property("id").toULongLong(), quint64(100 + kMessages - 2));
        QCOMPARE(w.popups()->popups().at(1)->shownText(), QStringLiteral("user7: %1").arg(kMessages - 1));
        QCOMPARE(tray->icon().cacheKey(), trayPicture);
        // The limit holds for both players together, so their counts are added before the
        // comparison.
        const int sounds = dialogueSounds.count() + groupSounds.count();
        // The division rounds down, and the 1 stands for the sound at the very start. If the
        // interval were 500 ms, a flood of 1200 ms would allow 1200 / 500 + 1 = 3 sounds.
        QVERIFY2(sounds >= 1 && sounds <= elapsed / MessageAlerts::soundInterval + 1,
                 qPrintable(QStringLiteral("%1 sounds in %2 ms").arg(sounds).arg(elapsed)));
        // The sort is asked for from the event loop, not within newMessage. After the first signal
        // the loop turns once more, so that a second request still waiting would be counted too.
        QVERIFY(TestWait::forSignals(sorts));
        QCoreApplication::processEvents();
        QCOMPARE(sorts.count(), 1);
        m_settings->setFOpenNewDialogs(true);
        w.clear();
    }

    // A flood from the chats' own thread while the GUI thread is busy: once
    // free, the GUI raises one alert per chat, whatever the number of
    // messages: each popup shows its chat's newest message from the others
    // (an own message being sent after it changes nothing), no more popups
    // are alive than the stack shows, and one sound plays: the first
    // message's, a file.
    void floodFromTheChatsThreadIsToldPerChat()
    {
        m_settings->setFOpenNewDialogs(false);
        constexpr int kChats = 12;
        constexpr int kPerChat = 100;
        QList<QSharedPointer<Chat>> chats;
        ScopedThread worker; // stopped before the chats go
        worker.start();
        for (int i = 0; i < kChats; ++i) {
            // Chats get the ids 20 to 31 and the partners 200 to 211. Each chat is then moved to
            // the worker, so its signals reach the window's objects through the GUI thread's event
            // loop.
            chats << chatWith(20 + i, {200 + quint32(i)}, QStringLiteral("chat %1").arg(i));
            chats.last()->moveToThread(&worker);
        }
        {
            // The inner block ends the window's life while the worker and the chats still exist.
            MainWindow w;
            w.setSettings(m_settings.get());
            w.onContactListReceived(chats);
            QSignalSpy alerts(w.alerts(), &MessageAlerts::trayIconChanged);
            QSignalSpy fileSounds(w.alerts()->player(MessageAlerts::FileIncoming), &Sound::started);
            QSignalSpy sounds(w.alerts()->player(MessageAlerts::ReceivedMessage), &Sound::started);
            QSignalSpy sentSounds(w.alerts()->player(MessageAlerts::SentMessage), &Sound::started);
            // Runs on the thread of the first chat, which all the chats share, while the GUI
            // thread waits. The lambda may therefore use the local variables by reference, and all
            // messages are in before the GUI handles any.
            QVERIFY(runAndWait(chats.first().data(), [&] {
                // Message n goes to chat n % 12 with the server id n + 1, so each chat gets 100
                // messages in turn. Only message 0, for the first chat, is a file.
                for (int n = 0; n < kChats * kPerChat; ++n) {
                    const QSharedPointer<Chat>& chat = chats.at(n % kChats);
                    chat->addReceivedMessage(message(chat->getId(), chat->getUserId(),
                                                     n == 0 ? fileText() : QByteArray::number(n),
                                                     Message::Delivered, quint64(n + 1)));
                }
                // The last chat's newest message is now the user's own. Its popup must still show
                // 1199, and the sound for sent messages must stay silent.
                chats.last()->addReceivedMessage(message(chats.last()->getId(), kMe, "mine", Message::Sending, 0));
            }));
            // Twelve chats raise alerts but the stack holds six popups. The wait is needed because
            // the alerts come only once the event loop runs.
            QTRY_COMPARE(w.popups()->popups().size(), 6);
            QCoreApplication::processEvents();
            QVERIFY2(alerts.count() <= kChats, qPrintable(QStringLiteral("%1 alerts").arg(alerts.count())));
            // Looks at the child objects and not at the stack's own list, so popups that were
            // dropped from the list but not deleted would be counted.
            QVERIFY2(w.popups()->findChildren<Popup*>().size() <= 6,
                     qPrintable(QStringLiteral("%1 popups alive").arg(w.popups()->findChildren<Popup*>().size())));
            // The six left are those of the last chats, in order. For i = 0 the chat is 12 - 6 + 0
            // = 6 and its newest message 99 * 12 + 6 = 1194, with the server id 1195; for i = 5
            // they are 11, 1199 and 1200.
            for (int i = 0; i < 6; ++i) {
                const Popup* popup = w.popups()->popups().at(i);
                const int chat = kChats - 6 + i;
                const int newest = (kPerChat - 1) * kChats + chat;
                QCOMPARE(popup->title(), QStringLiteral("chat %1").arg(chat));
                QCOMPARE(popup->shownText(), QString::number(newest));
                QCOMPARE(popup->property("id").toULongLong(), quint64(newest + 1));
            }
            QTRY_COMPARE(fileSounds.count(), 1);
            QCOMPARE(sounds.count() + sentSounds.count(), 0);
            w.clear();
        }
        m_settings->setFOpenNewDialogs(true);
    }

    // A contact request that comes on its own: with "open new dialogs" on, a
    // minimized window asks for attention and, when it is new, a "New
    // contact" popup names the chat (when popups are on).
    void contactRequestPopup_data()
    {
        QTest::addColumn<bool>("openNew");
        QTest::addColumn<bool>("popupsOn");
        QTest::addColumn<bool>("windowOpen");
        QTest::addColumn<bool>("popup");
        QTest::newRow("window made") << true << true << false << true;
        // The window is already there, so the request is not news to the user: the sound is still
        // expected, but no popup.
        QTest::newRow("window already open") << true << true << true << false;
        QTest::newRow("popups off") << true << false << false << false;
        QTest::newRow("new dialogs not opened") << false << true << false << false;
    }
    void contactRequestPopup()
    {
        QFETCH(bool, openNew);
        QFETCH(bool, popupsOn);
        QFETCH(bool, windowOpen);
        QFETCH(bool, popup);
        m_settings->setFOpenNewDialogs(openNew);
        m_settings->setShowPopupOnMessages(popupsOn);
        MainWindow w;
        w.setSettings(m_settings.get());
        QSignalSpy sound(w.alerts()->player(MessageAlerts::UserAdded), &Sound::started);
        // The window only emits the request; the test joins it to the sound itself. The count of 1
        // in every row shows that the signal does not depend on the dialog and popup settings.
        connect(&w, &MainWindow::contactRequestAlert, w.alerts(), &MessageAlerts::playUserAdded);
        w.onContactListReceived({chatWith(4, {40}, QStringLiteral("Ann"))});
        if (windowOpen) {
            // An earlier chat with the same id 8 gets an open window. The request below is another
            // Chat object, so the two are matched by id.
            w.addContactToList(chatWith(8, {80}, QStringLiteral("Eve")));
            w.activateDialogById(8);
            QVERIFY(w.chatWindows()->findById(8));
        }
        auto request = chatWith(8, {80}, QStringLiteral("<b>Eve</b>"));
        // Replaces the Active status set by chatWith; this is what makes the added chat a contact
        // request.
        request->setStatus(ChatStatus::RequestReceived);
        w.addContactToList(request);
        // Both settings go back before the first check, since a failed check leaves the function
        // at once.
        m_settings->setFOpenNewDialogs(true);
        m_settings->setShowPopupOnMessages(true);
        QCOMPARE(sound.count(), 1);
        QCOMPARE(w.popups()->popups().size(), popup ? 1 : 0);
        if (popup) {
            const Popup* shown = w.popups()->popups().at(0);
            QCOMPARE(shown->title(), QStringLiteral("New contact"));
            QCOMPARE(shown->shownText(), QStringLiteral("<b>Eve</b>"));
            // No message stands behind this popup, so its id is 0. The value still holds the
            // chat's id, which is what a press needs to find the window.
            QCOMPARE(shown->property("id").toULongLong(), 0ull);
            QCOMPARE(shown->value().toUInt(), 8u);
        }
        ChatWindow* window = w.chatWindows()->findById(8);
        // In every row the window exists exactly when new dialogs may open, including the row
        // where it was opened beforehand.
        QCOMPARE(window != nullptr, openNew);
        // A window the user opened is left as it was, so only one made by the request must be
        // minimized.
        if (window && !windowOpen)
            QVERIFY(window->isMinimized());
        if (popup) {
            // A press on the popup opens the chat's window.
            QTest::mouseClick(w.popups()->popups().at(0)->findChild<QTextBrowser*>()->viewport(), Qt::LeftButton);
            QTRY_VERIFY(!window->isMinimized());
        }
        w.clear();
    }

    // The first sign-in result of the run, good or bad, plays the welcome
    // sound when it is on; later ones do not.
    void welcomeSoundOnFirstSignInResult_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("welcomeOn");
        QTest::addColumn<bool>("soundsOn");
        QTest::addColumn<int>("played");
        QTest::newRow("signed in") << true << true << true << 1;
        QTest::newRow("sign-in failed") << false << true << true << 1;
        QTest::newRow("welcome sound off") << true << false << true << 0;
        QTest::newRow("all sounds off") << true << true << false << 0;
    }
    void welcomeSoundOnFirstSignInResult()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, welcomeOn);
        QFETCH(bool, soundsOn);
        QFETCH(int, played);
        m_settings->setFWelcomeSound(welcomeOn);
        m_settings->setFEnableSounds(soundsOn);
        MainWindow w;
        w.setSettings(m_settings.get());
        QSignalSpy welcome(w.alerts()->player(MessageAlerts::Welcome), &Sound::started);
        // Three results in turn, for example good, bad, good: after the first come both an
        // opposite and an equal one, so a sound on either would push the count above 1.
        w.setlogined(signedIn);
        w.setlogined(!signedIn);
        w.setlogined(signedIn);
        m_settings->setFWelcomeSound(true);
        m_settings->setFEnableSounds(true);
        QCOMPARE(welcome.count(), played);
        w.clear();
    }

    // Edits and removals of a message reach its popup.
    void popupFollowsItsMessage()
    {
        MainWindow w;
        w.setSettings(m_settings.get());
        const auto chat = chatWith(5, {7});
        w.onContactListReceived({chat});
        w.alerts()->newMessage(message(5, 7, "first", Message::Delivered, 300));
        // The test emits the chat's signals itself, and 300 is the server id that ties them to the
        // popup. The new text goes through the same rules as a new message, so the sticker code
        // shows as "Sticker".
        emit chat->messageEditFinished("**1-2**", 300, true);
        QTRY_COMPARE(w.popups()->popups().at(0)->shownText(), QStringLiteral("Sticker"));
        emit chat->messagesRemoved({300});
        QTRY_VERIFY(w.popups()->popups().isEmpty());
        w.clear();
    }
};

// The moc output is included below because the Q_OBJECT class is declared in this source file and
// not in a header.
VARNO_REGISTER_TEST(TestMessageAlerts)
#include "tst_messagealerts.moc"
