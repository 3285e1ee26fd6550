/*
 * Turns incoming messages and contact requests into sounds, popups, tray icons and conversation
 * windows. A watched chat's message enters the inbox on the chat's thread; a queued call then
 * brings takeArrivals to the GUI thread, which hands each batch to newMessages. That picks at most
 * one sound and one popup per batch, subject to the settings, the chat's mute state and the lock.
 * Until setStateChecks is called, the program counts as offline and unlocked.
 */
#include "ui/main/MessageAlerts.h"

#include "core/Sound.h"
#include "model/User.h"
#include "ui/chat/ChatWindow.h"
#include "ui/main/ChatWindowOpener.h"
#include "ui/main/ChatWindowRegistry.h"
#include "ui/main/ContactListPage.h"
#include "ui/main/TrayPopupWidget.h"

#include <QDebug>
#include <QListWidget>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTimer>

namespace {
// Pointers to the GlobalSettings getters for a sound's file and its switch, so that loadSounds and
// switchOn share one table indexed by Player. Its rows must keep the order of that enum.
struct PlayerSetting
{
    QString (GlobalSettings::*file)() const;
    bool (GlobalSettings::*on)() const;
    const char* builtIn;
};

// By MessageAlerts::Player.
const PlayerSetting kPlayers[MessageAlerts::PlayerCount] = {
    {&GlobalSettings::receiveGroupMsgSound, &GlobalSettings::fReceiveGroupMsgSound, ":/sounds/message_received.wav"},
    {&GlobalSettings::receiveMsgSound, &GlobalSettings::fReceiveMsgSound, ":/sounds/message_received.wav"},
    {&GlobalSettings::sentMsgSound, &GlobalSettings::fSentMsgSound, ":/sounds/message_sent.wav"},
    {&GlobalSettings::userAddedSound, &GlobalSettings::fUserAddedSound, ":/sounds/user_added.wav"},
    {&GlobalSettings::fileIncomingSound, &GlobalSettings::fFileIncomingSound, ":/sounds/file_incoming.wav"},
    {&GlobalSettings::fileCompleteSound, &GlobalSettings::fFileCompleteSound, ":/sounds/file_complete.wav"},
    {&GlobalSettings::welcomeSound, &GlobalSettings::fWelcomeSound, ":/sounds/welcome.wav"},
};

// The code may stand anywhere in the text: "**12-345**" matches, and so does "hi **12-345**".
bool hasStickerCode(const QString& text)
{
    static const QRegularExpression sticker(QStringLiteral("\\*\\*([0-9]+)\\-([0-9]+)\\*\\*"));
    return sticker.match(text).hasMatch();
}
} // namespace

MessageAlerts::MessageAlerts(ContactListPage* page, ChatWindowRegistry* registry, ChatWindowOpener* opener,
                             TrayPopupWidget* popups, QObject* parent)
    : QObject(parent)
    , m_page(page)
    , m_registry(registry)
    , m_opener(opener)
    , m_popups(popups)
    , m_isConnected([] { return false; })
    , m_isLocked([] { return false; })
{
    // The players hold no sound until loadSounds gives them their files.
    for (auto& player : m_players)
        player = std::make_unique<Sound>();
    connect(m_popups, &TrayPopupWidget::clicked, this, [this](const QVariant& chatId) {
        // A popup without a chat id opens nothing when clicked.
        if (!chatId.isNull())
            m_opener->openById(chatId.toUInt());
    });
}

MessageAlerts::~MessageAlerts() = default;

// Both functions must be callable, since they are called without a check and an empty
// std::function throws.
void MessageAlerts::setStateChecks(std::function<bool()> isConnected, std::function<bool()> isLocked)
{
    m_isConnected = std::move(isConnected);
    m_isLocked = std::move(isLocked);
}

void MessageAlerts::loadSounds()
{
    for (int i = 0; i < PlayerCount; ++i) {
        // Missing settings and an empty file name both lead to the built-in sound. A file that
        // fails to load is logged and the loop goes on to the next player.
        const QString chosen = m_settings ? (m_settings->*kPlayers[i].file)() : QString();
        Sound& player = *m_players[i];
        if (!player.loadFile(chosen.isEmpty() ? QString::fromLatin1(kPlayers[i].builtIn) : chosen))
            qInfo() << "Sound not loaded:" << player.errorString();
    }
}

QString MessageAlerts::trayIcon() const
{
    // Unread messages outrank the connection: with three unread the new-message icon shows even
    // while offline.
    if (Chat::getTotalUnreadCount() > 0)
        return QStringLiteral(":/icons/tray-new-message.png");
    return m_isConnected() ? QStringLiteral(":/icons/tray-online.png") : QStringLiteral(":/icons/tray-offline.png");
}

bool MessageAlerts::switchOn(Player which) const
{
    // A sound needs its own switch and the general one. Without settings all is silent, whereas
    // popupsOn then answers yes.
    return m_settings && (m_settings->*kPlayers[which].on)() && m_settings->fEnableSounds();
}

bool MessageAlerts::popupsOn() const
{
    return !m_settings || m_settings->showPopupOnMessages();
}

void MessageAlerts::requestSort()
{
    // Merges requests: three calls before the event loop runs again give one sortRequested.
    if (std::exchange(m_sortPending, true))
        return;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the signal, so that a request made by one of its receivers schedules a
        // new sort instead of being dropped.
        m_sortPending = false;
        emit sortRequested();
    });
}

// Drops a sound that comes too soon after the last one. A dropped sound does not restart the
// clock, so a steady stream of messages is still heard once per interval.
void MessageAlerts::playCalmly(Sound* sound)
{
    if (m_lastSound.isValid() && !m_lastSound.hasExpired(soundInterval))
        return;
    m_lastSound.start();
    sound->play();
}

// The order of the tests decides. A message still being sent gets the sent sound; other messages
// of one's own are silent, except in the service chat, where they count as received. A file
// outranks the group, so a file in a group chat plays FileIncoming. Null means no sound.
Sound* MessageAlerts::soundFor(const Message& message, bool isGroup, bool serviceChat) const
{
    Player which = ReceivedMessage;
    if (message.getStatus() == Message::Sending)
        which = SentMessage;
    else if (message.isMine() && !serviceChat)
        return nullptr;
    else if (message.isMine())
        which = ReceivedMessage;
    else if (message.isFile())
        which = FileIncoming;
    else if (isGroup)
        which = GroupMessage;
    return switchOn(which) ? m_players[which].get() : nullptr;
}

// Null when the contact list does not hold the chat, which ends the alert in newMessages.
QSharedPointer<Chat> MessageAlerts::listedChat(uint chatId) const
{
    for (const QSharedPointer<Chat>& chat : m_page->chats())
        if (chat->getId() == chatId)
            return chat;
    return nullptr;
}

QString MessageAlerts::popupText(const QSharedPointer<Message>& message, const Chat& chat)
{
    if (message->isSystem())
        return Message::getDisplayText(message, &chat);
    if (message->isFile())
        return tr("Incoming file");
    const QString text = QString::fromUtf8(message->getText());
    return hasStickerCode(text) ? tr("Sticker") : text;
}

void MessageAlerts::watch(const QSharedPointer<Chat>& chat)
{
    // Queued, so the slots run on the receiver's thread; the unique flag keeps a chat watched
    // again from connecting the same slot twice.
    const auto unique = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
    // Runs on the chat's thread: the GUI thread gets one call for however
    // many messages come before it takes them in. The chats' thread stops
    // before this object goes.
    connect(chat.data(), &Chat::messageReceived, this, &MessageAlerts::arrived,
            Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
    connect(chat.data(), &Chat::clearReadAlert, this, &MessageAlerts::clearReadAlert, unique);
    // The popup widget is the context object, so the connection ends with it, and the lambda runs
    // on its thread without touching this object.
    connect(chat.data(), &Chat::messageEditFinished, m_popups, [popups = m_popups](QByteArray text, qulonglong id) {
        const QString shown = QString::fromUtf8(text);
        popups->editPopup(id, hasStickerCode(shown) ? tr("Sticker") : shown);
    }, Qt::QueuedConnection);
    connect(chat.data(), &Chat::messagesRemoved, m_popups, [popups = m_popups](const QList<quint64>& ids) {
        for (quint64 id : ids)
            popups->closePopup(id);
    }, Qt::QueuedConnection);
}

void MessageAlerts::clearReadAlert()
{
    // While offline the icon and the order of the list stay as they are.
    if (!m_isConnected())
        return;
    emit trayIconChanged(trayIcon());
    emit sortRequested();
}

// Runs on the emitting thread, so it must keep to the inbox and the queued call; widgets and the
// other members belong to the GUI thread.
void MessageAlerts::arrived(const QSharedPointer<Message>& message)
{
    if (m_inbox.put(message))
        QMetaObject::invokeMethod(this, &MessageAlerts::takeArrivals, Qt::QueuedConnection);
}

void MessageAlerts::takeArrivals()
{
    for (const QList<QSharedPointer<Message>>& messages : m_inbox.take())
        newMessages(messages);
}

void MessageAlerts::newMessage(const QSharedPointer<Message>& message)
{
    if (message)
        newMessages({message});
}

// Handles a batch as one event. The messages must be of one chat, oldest first, because the chat
// is looked up from the last one. Five texts from a contact give one sort, at most one sound and
// one popup with the fifth text.
void MessageAlerts::newMessages(const QList<QSharedPointer<Message>>& messages)
{
    if (messages.isEmpty())
        return;
    const QSharedPointer<Message>& newest = messages.last();
    qDebug() << "MessageAlerts::newMessage" << newest->getServerId(true) << newest->getChatId() << "of"
             << messages.size();
    // Asked for before the returns below, so the list is also re-sorted for a muted or unlisted
    // chat.
    requestSort();
    const QSharedPointer<Chat> chat = listedChat(newest->getChatId());
    if (!chat || chat->isMuted())
        return;
    // The one-to-one chat with the user's own id; its messages are marked as one's own but must
    // alert like incoming ones.
    const bool serviceChat = !chat->isGroup() && chat->getUserId() == User::getMyId();
    Sound* sound = nullptr;
    QSharedPointer<Message> shown; // the newest that a popup may show
    bool fromOthers = false;
    for (const QSharedPointer<Message>& message : messages) {
        // The first message that has a sound decides for the batch, while the popup goes to the
        // last suitable one.
        if (!sound)
            sound = soundFor(*message, chat->isGroup(), serviceChat);
        if (message->isMine() && !serviceChat)
            continue;
        fromOthers = true;
        if (message->getStatus() != Message::Sending)
            shown = message;
    }
    if (sound) {
        qDebug() << "message sound" << chat->getId();
        playCalmly(sound);
    }
    ChatWindow* window = m_registry->findById(chat->getId());
    {
        // Rows changed while the alert is raised are not taken for the user's edits.
        const QSignalBlocker quiet(m_page->list());
        // A conversation window in use makes the popup needless. The lock holds back the popup but
        // not the sound played above.
        const bool windowInactive = !window || !window->isActiveWindow();
        if (popupsOn() && shown && windowInactive && !m_isLocked())
            showPopup(shown, *chat);
        emit trayIconChanged(trayIcon());
    }
    // Without settings no window is opened, and a batch of the user's own messages opens none
    // outside the service chat.
    if (!window && fromOthers && m_settings && m_settings->fOpenNewDialogs())
        m_opener->alert(chat);
}

void MessageAlerts::showPopup(const QSharedPointer<Message>& message, const Chat& chat)
{
    QString username;
    // The sender is named only in groups, where the chat's name does not tell who wrote; system
    // messages have no sender line.
    if (chat.isGroup() && !message->isSystem())
        username = chat.getUserName(message->getFromId());
    if (m_settings)
        m_popups->setTimeToClose(m_settings->timeToClosePopup());
    // The chat id travels with the popup and comes back through its clicked signal, which opens
    // that chat.
    m_popups->showPopupFor(QVariant::fromValue(chat.getId()), chat.getName(), popupText(message, chat), username,
                           message->getServerId(true));
}

void MessageAlerts::contactRequest(const QSharedPointer<Chat>& chat)
{
    // Looked up before the alert, so the answer tells whether the chat had a window when the
    // request came.
    const bool newWindow = !m_registry->find(*chat);
    m_opener->alert(chat);
    if (newWindow && popupsOn()) {
        if (m_settings)
            m_popups->setTimeToClose(m_settings->timeToClosePopup());
        m_popups->showPopupFor(QVariant::fromValue(chat->getId()), tr("New contact"), chat->getName());
    }
}

// Plays directly, outside playCalmly, so a message sound just before does not suppress it.
void MessageAlerts::playUserAdded()
{
    if (switchOn(UserAdded))
        m_players[UserAdded]->play();
}

void MessageAlerts::greetOnce()
{
    // Marked as greeted before the switch is read: if the welcome sound is off at the first call,
    // turning it on later brings no late greeting.
    if (std::exchange(m_greeted, true))
        return;
    if (switchOn(Welcome))
        m_players[Welcome]->play();
}
