#pragma once

#include "model/HistoryRequest.h"
#include "model/Message.h"
#include "model/MsgGap.h"

#include <QDate>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <atomic>
#include <optional>
#include <set>

class Chat;
class HistoryStore;

// A chat's history requests: decides for each page whether the store can
// serve it or which part of which gap must first come from the server,
// keeps one request at the server at a time and the others in a queue served
// newest first, downloads the whole history gap by gap and runs text and
// date searches into ranges not downloaded yet. Worker thread, like its chat.
class ChatHistory : public QObject
{
    Q_OBJECT
public:
    static constexpr int kGapDownloadAmount = 300;
    static constexpr int kNewMessagesAmount = 50;
    static constexpr int kPageAmount = 150;
    static constexpr int kSearchPageSize = 100;

    explicit ChatHistory(Chat& chat);

    void addRequest(HistoryRequest hr);
    // The server's answer to hr came: ids stored, spanning minId..maxId.
    // complete false: a page of it brought nothing (an error, an answer of
    // another shape): only what the pages before it brought counts as
    // covered, the rest stays a gap, asked for again later, never at once.
    // ranOut: the server had no more up to the request's bound (a page
    // shorter than asked); unknown, a page that stored nothing is taken so.
    void finishRequest(const QList<quint64>& ids, const HistoryRequest& hr, quint64 minId, quint64 maxId,
                       bool complete = true, std::optional<bool> ranOut = std::nullopt);
    // Asks for the messages above the newest stored one, or above floor when
    // that is higher, for those missed before a message that came ahead of
    // this check, and for a gap among the newest kNewMessagesAmount ids (one
    // an earlier catch-up failed to fill); from then on the chat counts as
    // up to date.
    void checkNewHistory(quint64 floor = 0);
    // A message of the chat arrived (pushed, or an own one the server took).
    // Until checkNewHistory has run on this connection the chat may have
    // missed messages below it: that range is recorded as a gap.
    void noteArrived(quint64 serverId);
    // An own message the server holds under an id its answer did not say (the
    // answer to the first send was lost): the copy lies above `after`, the
    // newest id stored when the message was typed. That range is recorded as
    // a gap and asked for, oldest first; the copy, known by the text it went
    // out with, gives the local message its id when it comes.
    void findSentCopy(quint64 after);
    // The connection went, or something of the chat was dropped for a value
    // that is no id: what arrives next may come ahead of the messages missed
    // meanwhile, and records the range under it as a gap.
    void connectionLost() { m_upToDate = false; }
    // The chat's newest message id as its record names it (0: the chat has no
    // message). None, or 0 while the chat stores messages, names none: the
    // chat keeps what it knows, and the next checkNewHistory asks for what it
    // can and leaves the chat behind (as connectionLost does), so that the
    // next message to arrive records the range under it as a gap.
    void takeNewest(std::optional<quint64> newest);
    bool isUpToDate() const { return m_upToDate; }
    // A message no connection can carry: it stays a recorded gap that no
    // request of this chat asks for again, in this run and the next ones.
    // False when it was skipped already.
    bool skipTooLarge(quint64 serverId);
    // A message that came but does not decrypt on this device (no key was
    // made for it): held as a skipped one, never asked for again. False when
    // it was skipped already.
    bool skipUnreadable(quint64 serverId);
    const std::set<quint64>& skipped() const;
    bool downloadAllHistory();
    // A gap download that failed is tried again by the next download of the whole history.
    void retryFailedDownload() { m_gapDownloadFailed = false; }
    // A gap download of this connection failed: the chat's history is not whole.
    bool downloadFailed() const { return m_gapDownloadFailed; }
    // The last fetch of the chat's missing newer messages (a catch-up or a
    // gap download) ended failed: messages may be missing until one succeeds.
    // Read by the window's thread too.
    bool newerHistoryMissing() const { return m_newerMissing.load(); }
    void stopDownloadingAllHistory();
    void startSearch(const QString& text, quint64 serverMessageId);
    void startSearchToDate(const QDate& date);
    void stopSearch();
    void readAheadForSearch();
    bool isSearching() const { return m_searching.load(); }
    // A new connection: the chat waits for no request at the server (the
    // pages of one a lost connection left go on by themselves); the queue is
    // kept for the connection's catch-up to serve.
    void reset();

    bool requestInProgress() const { return m_requestInProgress; }
    QList<HistoryRequest> queue() const { return m_queue; }

signals:
    void loadHistory(HistoryRequest hr);
    // A page of history, newest first; ticket: that of the request it answers.
    void historyRequestFinished(QList<QSharedPointer<Message>> messages, bool above, quint64 ticket);
    void msgStatusRequest(QList<quint64> ids, uint chatid);
    void searchFinished(qulonglong serverId, QList<QSharedPointer<Message>> messages);
    void dateSearchFinished(QList<QSharedPointer<Message>> messages);
    void progressChanged(int count);
    void allHistoryDownloaded();
    // Messages (their server ids) came from the server and were stored by a
    // request no page asked for (a catch-up, a gap download, a search, a sent
    // copy): an open page of the chat asks for what of them it should show.
    void historyStored(QList<quint64> serverIds);
    // A catch-up or a gap download ended failed (true), or one succeeded
    // after such a failure (false): newerHistoryMissing() changed.
    void newerHistoryFailed(bool failed);

private:
    static HistoryRequest serverSearch(HistoryRequestType type, quint64 gapStart, quint64 gapEnd);
    // True when the request went to the server.
    bool process(const HistoryRequest& hr);
    // Asks the server for the newest part of the gaps under top (at most a page).
    void requestGaps(const HistoryRequest& hr, const QList<MsgGap>& gaps, quint64 top, qint64 boundedBy);
    void loadLocalHistory(const HistoryRequest& hr);
    void send(const HistoryRequest& hr);
    // Takes the queue's requests, newest first, until one goes to the server.
    void serveQueue();
    // The store's gaps lose what the answer covered. False when the answer
    // contradicts the chat (an empty page where its newest message lies):
    // then nothing is covered and the request ends as failed.
    bool cutCoveredRange(const QList<quint64>& ids, const HistoryRequest& hr, quint64 minId, quint64 maxId,
                         bool complete, std::optional<bool> ranOut);
    // The chat's newest id, as the contact list names it, lies in low..high (and is not skipped).
    bool holdsNewest(quint64 low, quint64 high) const;
    // A request whose pages did not all come: it ends without asking again.
    void endFailed(const HistoryRequest& hr);
    // Queued requests of these kinds become NewMessages.
    void demoteQueued(std::initializer_list<HistoryRequestType> types);
    QList<QSharedPointer<Message>> page(quint64 anchor, bool above, int limit) const;
    // A gap download is at the server or waits in the queue.
    bool gapDownloadPending() const;
    // A queued gap download whose range holds no gap any more.
    bool staleGapDownload(const HistoryRequest& hr) const;
    static void logGaps(const char* what, quint32 chatId, const QList<MsgGap>& gaps);
    // The store's gaps that touch [oldId, newId], without the skipped ids.
    QList<MsgGap> missing(quint64 newId, quint64 oldId) const;
    // Skipped ids are gaps again after a page covered them.
    void keepSkippedGaps();
    // Keeps the id skipped, in the store through `keep`; false when it was already.
    bool skip(quint64 serverId, void (HistoryStore::*keep)(quint32, quint64));
    // Tells an open page of what a request other than a page stored.
    void announceStored(const QList<quint64>& ids, const HistoryRequest& hr);
    void setNewerMissing(bool missing);

    Chat& m_chat;
    QList<HistoryRequest> m_queue;
    HistoryRequest m_currentRequest;
    bool m_requestInProgress = false;
    bool m_stopDownloadingAll = false;
    bool m_gapDownloadInFlight = false;
    // A gap download of this connection failed: the download of the whole history passes this chat by.
    bool m_gapDownloadFailed = false;
    std::atomic<bool> m_newerMissing{false};
    bool m_stopSearching = false;
    std::atomic<bool> m_searching{false};
    bool m_upToDate = false;
    // The chat's record named no newest id: the next checkNewHistory leaves the chat behind.
    bool m_newestUnknown = false;
    // The newest id stored below the lowest gap recorded for a message that came ahead of checkNewHistory.
    std::optional<quint64> m_missedFrom;
    // Read from the store at the first use.
    mutable std::set<quint64> m_skipped;
    mutable bool m_skippedRead = false;
};
