#pragma once

#include <QObject>

#include <functional>
#include <optional>


struct HistoryTables;
struct MessagingContext;

// The download of every chat's whole history, one chat at a time through the
// chats' own gap downloads, and the clearing of local history (nothing is
// sent to the server). Worker thread.
class FullHistoryDownload : public QObject
{
    Q_OBJECT
public:
    FullHistoryDownload(MessagingContext& context, const HistoryTables& tables, QObject* parent = nullptr);

    // Every chat with history gets a gap that reaches down to id 1: below its
    // oldest stored message, or up to its newest one when nothing is stored.
    void init();
    // The server counts this many messages in the account's chats (the
    // statistics asked before a download): a download that leaves fewer here
    // did not bring the whole history.
    void serverCounted(qint64 total) { m_serverTotal = total; }
    // Asks the server how many messages it holds now (MessageStatuses::countTotal):
    // a download that seems to lack messages counts again before it says so,
    // since the other side may have deleted some meanwhile.
    using Recount = std::function<void(std::function<void(std::optional<qint64>)>)>;
    void setRecount(Recount recount) { m_recount = std::move(recount); }
    // Starts or continues with the first chat that has a gap left. It ends
    // finished when every chat is whole and this device holds as many
    // messages as the server counts (stored, skipped, or come but unreadable
    // here; counted again after the download when they seem fewer), else
    // failed: a chat's gap download failed on this connection (asked again
    // by the next forced start), or the server holds messages no gap here names.
    void download(bool force);
    void stop();
    bool isStopped() const { return m_stopped; }

    // Drops a chat's messages up to serverMsgId and its gaps here, then asks
    // for newer messages.
    void clearLocalHistory(quint32 chatId, quint64 serverMsgId);
    void clearAllLocalHistory();

signals:
    // unreadable: the messages held that this device cannot read (no key was made for it).
    void historyDownloadFinished(int unreadable);
    // Some chat's history did not come whole; why, for the user.
    void historyDownloadFailed(const QString& reason);
    void deletingLocalHistoryFinished();

private:
    // Messages the server counts that this device holds neither stored nor skipped; 0 when unknown.
    qint64 lacking() const;
    // Every chat is whole: ends finished, or counts again and ends as the new count says.
    void endWhole();
    void endLacking(qint64 missing);
    void finished();

    MessagingContext& m_context;
    const HistoryTables& m_tables;
    bool m_stopped = false;
    std::optional<qint64> m_serverTotal;
    Recount m_recount;
    bool m_recounting = false;
};
