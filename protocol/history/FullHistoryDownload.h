#pragma once

#include <QObject>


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

    // Every chat with history gets a gap that reaches down to id 1.
    void init();
    // Starts or continues with the first chat that has a gap left. It ends
    // finished when every chat is whole, else failed: a chat's gap download
    // failed on this connection (asked again by the next forced start).
    void download(bool force);
    void stop();
    bool isStopped() const { return m_stopped; }

    // Drops a chat's messages up to serverMsgId and its gaps here, then asks
    // for newer messages.
    void clearLocalHistory(quint32 chatId, quint64 serverMsgId);
    void clearAllLocalHistory();

signals:
    void historyDownloadFinished();
    // Some chat's history did not come whole; why, for the user.
    void historyDownloadFailed(const QString& reason);
    void deletingLocalHistoryFinished();

private:
    MessagingContext& m_context;
    const HistoryTables& m_tables;
    bool m_stopped = false;
};
