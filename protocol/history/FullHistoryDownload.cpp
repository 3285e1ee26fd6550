#include "protocol/history/FullHistoryDownload.h"

#include "model/Chat.h"
#include "protocol/messaging/MessagingContext.h"
#include "protocol/history/HistoryTables.h"
#include "storage/database/Database.h"
#include "storage/gaps/HistoryGaps.h"
#include "storage/history/HistoryQueries.h"
#include "storage/messages/MessageTable.h"

#include <QDebug>

#include <algorithm>
#include <limits>

FullHistoryDownload::FullHistoryDownload(MessagingContext& context, const HistoryTables& tables, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_tables(tables)
{
}

void FullHistoryDownload::init()
{
    if (!m_tables)
        return;
    const auto chats = m_context.directory.chats();
    for (auto it = chats.cbegin(); it != chats.cend(); ++it) {
        const QSharedPointer<Chat> c = it.value().toStrongRef();
        if (!c || c->getLastMessageId() < 1)
            continue;
        // The oldest stored message itself is not missing; in a chat whose
        // local history was deleted, everything up to its newest message is.
        const qint64 oldest = m_tables.messages->minServerId(c->getId());
        const quint64 top = oldest > 0 ? quint64(oldest - 1) : c->getLastMessageId();
        if (top >= 1 && m_tables.gaps->inRange(c->getId(), c->getLastMessageId(), 1).isEmpty())
            m_tables.gaps->add(c->getId(), 1, top);
    }
}

void FullHistoryDownload::download(bool force)
{
    if (force)
        m_stopped = false;
    if (m_stopped)
        return;
    const auto chats = m_context.directory.chats();
    // The user asks again: a chat whose download failed before is tried again.
    for (auto it = chats.cbegin(); force && it != chats.cend(); ++it) {
        if (const QSharedPointer<Chat> c = it.value().toStrongRef())
            c->history().retryFailedDownload();
    }
    bool whole = true;
    for (auto it = chats.cbegin(); it != chats.cend(); ++it) {
        const QSharedPointer<Chat> c = it.value().toStrongRef();
        if (c && c->downloadAllHistory())
            return;   // its allHistoryDownloaded() comes back here
        if (c && c->history().downloadFailed())
            whole = false;
    }
    if (whole) {
        endWhole();
        return;
    }
    qWarning() << "History: the download of the whole history ended with gaps the server did not fill";
    emit historyDownloadFailed(tr("the history of some chats did not come whole from the server; "
                                  "sync again to fetch the rest"));
}

void FullHistoryDownload::endWhole()
{
    if (lacking() == 0) {
        finished();
        return;
    }
    if (!m_recount) {
        endLacking(lacking());
        return;
    }
    if (m_recounting)
        return;   // the count asked ends it
    m_recounting = true;
    m_recount([this](std::optional<qint64> total) {
        m_recounting = false;
        if (m_stopped)
            return;
        if (total)
            m_serverTotal = *total;
        const qint64 missing = lacking();
        if (missing == 0)
            finished();
        else
            endLacking(missing);
    });
}

void FullHistoryDownload::endLacking(qint64 missing)
{
    qWarning() << "History: the download of the whole history ended with" << missing
               << "messages the server counts not held here";
    emit historyDownloadFailed(tr("after the download this device lacks messages the server holds (%1); "
                                  "sync again to fetch the rest")
                                   .arg(missing));
}

void FullHistoryDownload::finished()
{
    const qint64 unreadable = m_tables ? m_tables.queries->countUnreadable() : 0;
    if (unreadable > 0)
        qInfo() << "History: the whole history is here;" << unreadable << "messages do not decrypt on this device";
    emit historyDownloadFinished(int(std::min<qint64>(unreadable, std::numeric_limits<int>::max())));
}

qint64 FullHistoryDownload::lacking() const
{
    if (!m_serverTotal || !m_tables)
        return 0;
    return std::max<qint64>(0, *m_serverTotal - m_tables.queries->countHeld());
}

void FullHistoryDownload::stop()
{
    m_stopped = true;
    const auto chats = m_context.directory.chats();
    for (auto it = chats.cbegin(); it != chats.cend(); ++it) {
        if (const QSharedPointer<Chat> c = it.value().toStrongRef())
            c->stopDownloadingAllHistory();
    }
}

void FullHistoryDownload::clearLocalHistory(quint32 chatId, quint64 serverMsgId)
{
    const QSharedPointer<Chat> c = m_context.directory.chat(chatId);
    if (!c)
        return;
    // The user's request may come while a burst of pushes is open: the
    // burst's messages reach the chat after its commit, and the clearing
    // after them, as it was stored.
    Database::Transaction transaction(m_tables ? m_tables.database : nullptr);
    // Not deleted: the page keeps what is stored.
    if (m_tables && !m_tables.messages->deleteHistory(chatId, serverMsgId)) {
        qWarning() << "The local history of chat" << chatId << "was not deleted";
        transaction.rollback();
        return;
    }
    transaction.afterCommit([c, serverMsgId] {
        c->setHistoryClearedUpTo(serverMsgId);
        // What was cleared stays on the server; only newer messages are asked for.
        c->history().checkNewHistory(serverMsgId);
    });
    m_context.accepted(transaction.commit(), "a cleared local history");
}

void FullHistoryDownload::clearAllLocalHistory()
{
    Database::Transaction transaction(m_tables ? m_tables.database : nullptr);
    const auto chats = m_context.directory.chats();
    for (auto it = chats.cbegin(); it != chats.cend(); ++it) {
        if (const QSharedPointer<Chat> c = it.value().toStrongRef())
            clearLocalHistory(c->getId(), c->getLastMessageId());
    }
    // Told once every chat has heard of its clearing; when nothing is
    // stored, the pages keep their messages and the wait ends all the same.
    transaction.afterCommit([this] { emit deletingLocalHistoryFinished(); });
    m_context.accepted(transaction.commit(), "the cleared local histories",
                     [this] { emit deletingLocalHistoryFinished(); });
}
