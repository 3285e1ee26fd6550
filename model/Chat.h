#pragma once

#include "core/SecureBuffer.h"
#include "model/ChatHistory.h"
#include "model/HistoryRequest.h"
#include "model/Message.h"
#include "model/NewMessage.h"
#include "model/SendFailure.h"
#include "model/UnreadCount.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QString>

#include <atomic>
#include <optional>

class User;

// Place of a chat in the contact list; messages are prepared only in an Active chat.
enum class ChatStatus : qint32 {
    Removed = 0,
    RequestDeclined = 1,
    Initial = 2,
    Active = 3,
    RequestSent = 4,
    RequestReceived = 5,
    NotInList = 6,
};

// One conversation: a dialogue, a group chat or the chat with oneself. Lives
// in the worker thread, where its slots run; the GUI thread reads the
// accessors, which are atomic or take the mutex. The key, the queues and the
// transfer table are touched only in the worker thread.
class Chat : public QObject
{
    Q_OBJECT
public:
    explicit Chat(QObject* parent = nullptr);
    explicit Chat(QSharedPointer<User> user, QObject* parent = nullptr);
    explicit Chat(QList<QSharedPointer<User>> members, QObject* parent = nullptr);
    ~Chat() override;

    quint32 getId() const { return m_id.load(); }
    void setId(quint32 value) { m_id.store(value); }
    bool isGroup() const { return m_group.load(); }
    void setGroup(bool value) { m_group.store(value); }
    QString getChatName() const;
    void setChatName(const QString& value);
    QString getCustomName() const;
    void setCustomName(const QString& value);
    ChatStatus getStatus() const { return ChatStatus(m_status.load()); }
    void setStatus(ChatStatus value) { m_status.store(qint32(value)); }
    bool isMuted() const { return m_muted.load(); }
    // announce: the chat says so (dataUpdated) when the value changed.
    void setMuted(bool value, bool announce = true);
    quint32 getMessagesLifetime() const { return m_messagesLifetime.load(); }
    void setMessagesLifetime(quint32 value) { m_messagesLifetime.store(value); }
    quint64 getLastMessageId() const { return m_lastMessageId.load(); }
    void setLastMessageId(quint64 value) { m_lastMessageId.store(value); }
    quint64 getLastActive() const { return m_lastActive.load(); }
    void setLastActive(quint64 value) { m_lastActive.store(value); }
    quint64 getLastMessageEventId() const { return m_lastMessageEventId.load(); }
    void setLastMessageEventId(quint64 value) { m_lastMessageEventId.store(value); }
    quint64 getNewestMessagesEventId() const { return m_newestMessagesEventId.load(); }
    void setNewestMessagesEventId(quint64 value) { m_newestMessagesEventId.store(value); }
    quint64 getOldestSyncMsgId() const { return m_oldestSyncMsgId.load(); }
    // For the store that loads the chat; the client itself never changes it.
    void setOldestSyncMsgId(quint64 value) { m_oldestSyncMsgId.store(value); }
    qint64 getLastWarnedTime() const { return m_lastWarnedTime.load(); }
    void setLastWarnedTime(qint64 value) { m_lastWarnedTime.store(value); }
    bool isSearching() const { return m_history->isSearching(); }
    bool hasKey() const { return !m_key.isEmpty(); }

    int getUnreadCount() const { return m_unread.value(); }
    // Sets the count and moves the process-wide total by the difference;
    // announce: the chat says so (dataUpdated).
    void setUnreadCount(int n, bool announce = true);
    static int getTotalUnreadCount() { return UnreadCount::total(); }
    // The total starts again from 0; each chat counts again once its count is set.
    static void clearTotalUnreadCount() { UnreadCount::clearTotal(); }

    // A copy: the map is shared with the worker thread.
    QMap<quint32, QSharedPointer<User>> getParticipants() const;
    void setParticipants(const QMap<quint32, QSharedPointer<User>>& value);
    QMap<quint32, QSharedPointer<User>> getFormerParticipants() const;
    void setFormerParticipants(const QMap<quint32, QSharedPointer<User>>& value);
    void addParticipant(const QSharedPointer<User>& user);
    void addFormerParticipant(const QSharedPointer<User>& user);
    QSharedPointer<User> removeParticipant(uint id);
    QSharedPointer<User> getParticipant(uint id) const;

    // --- for the history requests (worker thread) ---
    ChatHistory& history() { return *m_history; }
    bool isUnreadId(quint64 serverId) const { return m_unreadIds.contains(serverId); }
    void noteUnreadIds(const QList<quint64>& ids);
    // The live message of a running transfer, or null.
    QSharedPointer<Message> transferringMessage(quint64 localId) const { return m_transferringMessages.value(localId); }

    // --- for the protocol client's send replies (worker thread) ---
    // A message that carried `wrapped` was accepted: when that is the current
    // key, the recipient devices have it and later messages go without it.
    void keyDelivered(const QMap<quint32, QString>& wrapped);
    // The server already held the message: the chat stops following it.
    void messageAlreadySent(quint64 localId);

    uint getUserId() const;
    QString getName() const;
    QString getUserName(uint id) const;
    static QString unknownUserName(uint id);
    bool isOnline() const;
    bool isTrusted() const;

public slots:
    // --- sending (GUI thread: sendTextAsync; worker thread: the rest) ---
    bool sendTextAsync(QByteArray plainText);
    QSharedPointer<Message> sendTextAsyncTest(QByteArray plainText);
    // Makes and wraps a chat key when there is none, encrypts the text and
    // emits messageCreated. A message that cannot be encrypted (no cipher is
    // bound, or encryption failed), or whose new key reaches no device,
    // becomes Error and is not sent. While a member's devices are being
    // fetched, messages wait, in order, until they arrive (sendHeldMessages).
    void sendMessage(QSharedPointer<Message> m);
    // Sends the messages that waited for members' devices, oldest first, once
    // no member's devices are awaited any more.
    void sendHeldMessages();
    // Sends a message left unsent again: the copy a window shows, when there is
    // one, in place of the stored one, so that its outcome reaches the window.
    void resendMessage(QSharedPointer<Message> stored);
    void editMessage(QByteArray plainText, QSharedPointer<Message> m);
    // The chat key wrapped for every recipient device (empty without a key).
    QMap<quint32, QString> encryptKeyForDevices();
    // Every participant's device keys, then the own account's, then the own device.
    QMap<quint32, QString> recipientDevices() const;

    void addReceivedMessage(QSharedPointer<Message> m);
    void addSystemMessage(QByteArray json, qulonglong message_id, uint fromId);
    void clearUnreadMessages();
    // Messages stored unread are gone (deleted or cleared for everyone) or
    // were read by the own account: the count and the total lose those of
    // them the count holds. It holds the ones it counted as they arrived
    // since it was last set or cleared, and as many others as the number it
    // was set to: a message it no longer holds is not taken off twice.
    // Chat events (system rows) it holds only as they arrived. The message
    // event that removed them (eventId; 0: none or unknown) at or below the
    // newest event of the chat record that set the count was left out of
    // that number already: only those counted as they arrived are lost.
    void forgetUnread(QList<quint64> serverIds, QList<quint64> events = {}, quint64 eventId = 0);
    // Messages of others are gone that were never stored (deleted inside a
    // gap): the count loses up to `gone` from its part no stored row holds
    // (storedUnread: the chat's messages stored unread); nothing when the
    // event is one the number the count was set to left out already.
    void forgetUnstoredUnread(int gone, QList<quint64> storedUnread, quint64 eventId = 0);
    void clearKey();
    void reconnect();
    void updateData();
    void removeMessages(QList<quint64> ids);
    void updateLastMessageId();
    void updateMessageStatus(QMap<quint64, Message::Status> statusList);
    // Stored lifetimes (seconds, by server id) reach the conversation window.
    void updateMessageLifetimes(QMap<quint64, quint32> lifetimes);
    void setServerMsgId(qulonglong localId, qulonglong serverId);
    void setMessageErrorStatus(qulonglong localId);
    // verified: the sender's signature over the new text holds (an edit may come unsigned).
    void setMessageEdited(QByteArray newText, qulonglong serverId, bool verified = true);
    void setHistoryClearedUpTo(qulonglong serverId);
    void cancleFileTransfer(qulonglong id);
    void startSyncMessageEvents() { m_syncronizingMessageEvents.store(true); }
    void stopSyncMessageEvents() { m_syncronizingMessageEvents.store(false); }
    bool isSyncronizingMessageEvents() const { return m_syncronizingMessageEvents.load(); }
    void downloadFile(QSharedPointer<Message> message);
    void removeTransferingMessage(qulonglong id);

    // --- file messages: the file is uploaded first, then its description is sent ---
    // Queues sendFile (callable from the GUI thread).
    void sendFileAsync(QString filepath);
    // Draws the file's key, IV and id, creates the Uploading message and
    // starts the upload; the message is sent once the upload has finished.
    void sendFile(QString filepath);
    // Queues sendExistingFile: a file already on the service, described by `text`.
    void sendExistingFileAsync(QString filepath, QByteArray text);
    // Uploads the file of a message again (after a failed upload) under the
    // same id, key and IV.
    void resendFile(QSharedPointer<Message> message);
    // Takes up an own file message left Uploading by an earlier session or
    // run: a finished upload has its message sent, an unfinished one goes on
    // from what the service holds; one already running is left alone. The
    // copy a window shows, when there is one, stands in for the stored one.
    void resumeUpload(QSharedPointer<Message> stored);
    void onFileTranferFinished(qulonglong oldId);

    // --- history requests (model/ChatHistory does the work) ---
    void addHistoryRequest(HistoryRequest hr) { m_history->addRequest(hr); }
    void finishHistoryRequest(QList<quint64> ids, HistoryRequest hr, qulonglong minId, qulonglong maxId,
                              bool complete = true, std::optional<bool> ranOut = std::nullopt)
    {
        m_history->finishRequest(ids, hr, minId, maxId, complete, ranOut);
    }
    // Asks for the messages newer than the newest stored one (at most 50).
    void checkNewHistory() { m_history->checkNewHistory(); }
    bool downloadAllHistory() { return m_history->downloadAllHistory(); }
    void stopDownloadingAllHistory() { m_history->stopDownloadingAllHistory(); }
    void startSearch(QString text, qulonglong serverMessageId) { m_history->startSearch(text, serverMessageId); }
    void startSearchToDate(QDate date) { m_history->startSearchToDate(date); }
    void stopSearch() { m_history->stopSearch(); }
    void readAheadForSearch() { m_history->readAheadForSearch(); }

signals:
    void updateLastMessage(uint cId, qulonglong oldNewestId);
    void progressChanged(int count);
    void clearReadAlert();
    void dateSearchFinished(QList<QSharedPointer<Message>> messages);
    void searchFinished(qulonglong serverId, QList<QSharedPointer<Message>> messages);
    void historyCleared(qulonglong serverId);
    void messagesRemoved(QList<quint64> ids);
    void cancleTransfer(qulonglong id);
    void loadHistory(HistoryRequest hr);
    void allHistoryDownloaded();
    // A page of history, newest first; ticket: that of the request it answers.
    void historyRequestFinished(QList<QSharedPointer<Message>> messages, bool above, quint64 ticket);
    // History the chat asked for by itself was stored (ChatHistory::historyStored).
    void historyStored(QList<quint64> serverIds);
    // Fetching the chat's missing newer messages failed, or succeeded again (ChatHistory::newerHistoryFailed).
    void newerHistoryFailed(bool failed);
    void messageServerIdReceived(qulonglong localId, qulonglong serverId);
    void messageError(qulonglong localId);
    void messagesStatusChanged(QMap<quint64, Message::Status> statusList);
    void messageReceived(QSharedPointer<Message> message);
    void messageCreated(QSharedPointer<Message> message);
    void messageEdited(QSharedPointer<Message> message);
    void messageEditFinished(QByteArray newText, qulonglong serverId, bool verified);
    void messagesLifitimeUpdated(QMap<quint64, quint32> lifetimes);
    void msgStatusRequest(QList<quint64> ids, uint chatid);
    void uploadFile(QString filename, QString ID, QSharedPointer<Message> msg, QByteArray key, QByteArray iv);
    void downloadFileRequest(QString fileName, QString ID, QSharedPointer<Message> msg, qlonglong size,
                             QByteArray key, QByteArray iv);
    void dataUpdated();

private slots:
    void sendExistingFile(QString filepath, QByteArray text);

private:
    // Stores a new own text as Sending (worker thread); null when the chat is
    // not Active or the store refused it.
    QSharedPointer<Message> prepareMessage(const QByteArray& plainText);
    // The date a message made now carries (the server's clock).
    static qint64 now();
    // The row of a new own file message.
    NewMessage ownFileRow(const QByteArray& text, Message::Status status, float progress,
                          const QString& filepath) const;
    void connectSignals();
    void connectHistory();
    // The count went down: the tray and the contact list show it.
    void unreadLost();
    // The message event is one the chat record that set the count had seen
    // (at or below its newest event): the server's number left it out.
    bool countedAfter(quint64 eventId) const;
    // Keeps an uploading message until its upload ends; its end is connected once.
    void trackUpload(const QSharedPointer<Message>& m);
    // Encrypts m's text through the bound cipher, under a new key when the chat
    // has none; nothing on success, otherwise why it failed.
    std::optional<SendFailure> encrypt(Message& m);
    void failMessage(const QSharedPointer<Message>& m, SendFailure reason);
    bool awaitsDevices() const;
    QSharedPointer<User> firstParticipant() const;

    SecureBuffer m_key;
    // The current key wrapped for its devices until a message that carried it
    // was accepted; until then every message under the key carries it too, as
    // any of them may be the first the server takes.
    QMap<quint32, QString> m_undeliveredKeys;
    // The messages sent or uploading and not yet answered, as the windows hold them.
    QHash<quint64, QWeakPointer<Message>> m_outgoing;
    // Messages not yet encrypted because a member's devices were awaited, by local id.
    QMap<quint64, QSharedPointer<Message>> m_held;
    ChatHistory* m_history = nullptr;   // child
    std::atomic<quint32> m_id{0};
    std::atomic<bool> m_group{false};
    std::atomic<bool> m_muted{false};
    QString m_name;
    QString m_customName;
    std::atomic<qint32> m_status{qint32(ChatStatus::Initial)};
    UnreadCount m_unread;
    std::atomic<quint32> m_messagesLifetime{0};
    std::atomic<quint64> m_lastMessageId{0};
    std::atomic<quint64> m_lastActive{0};
    QMap<quint32, QSharedPointer<User>> m_participants;
    QMap<quint32, QSharedPointer<User>> m_formerParticipants;
    QSet<quint64> m_unreadIds;
    QMap<quint64, QSharedPointer<Message>> m_transferringMessages;
    std::atomic<quint64> m_oldestSyncMsgId{0};
    std::atomic<quint64> m_lastMessageEventId{0};
    std::atomic<quint64> m_newestMessagesEventId{0};
    std::atomic<bool> m_syncronizingMessageEvents{false};
    std::atomic<qint64> m_lastWarnedTime{0};
    // Guards the names and the member maps.
    mutable QMutex m_mutex;
};

Q_DECLARE_METATYPE(QSharedPointer<Chat>)
