#include "protocol/history/FullHistoryDownload.h"

#include "model/Chat.h"
#include "protocol/messaging/MessagingContext.h"
#include "storage/SQLiteManager.h"

FullHistoryDownload::FullHistoryDownload(MessagingContext& context, Storage storage, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_storage(std::move(storage))
{
}

void FullHistoryDownload::init()
{
    SQLiteManager* storage = m_storage ? m_storage() : nullptr;
    if (!storage)
        return;
    const auto chats = m_context.directory.chats();
    for (auto it = chats.cbegin(); it != chats.cend(); ++it) {
        const QSharedPointer<Chat> c = it.value().toStrongRef();
        if (!c || c->getLastMessageId() < 1)
            continue;
        // The oldest stored message itself is not missing.
        const qint64 oldest = storage->getMinId(c->getId());
        if (oldest > 1 && storage->getGaps(c->getId(), c->getLastMessageId(), 1).isEmpty())
            storage->addGaps(c->getId(), 1, oldest - 1);
    }
}

void FullHistoryDownload::download(bool force)
{
    if (force)
        m_stopped = false;
    if (m_stopped)
        return;
    const auto chats = m_context.directory.chats();
    for (auto it = chats.cbegin(); it != chats.cend(); ++it) {
        const QSharedPointer<Chat> c = it.value().toStrongRef();
        if (c && c->downloadAllHistory())
            return;   // its allHistoryDownloaded() comes back here
    }
    emit historyDownloadFinished();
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
    c->setHistoryClearedUpTo(serverMsgId);
    if (SQLiteManager* storage = m_storage ? m_storage() : nullptr)
        storage->deleteHistory(chatId, serverMsgId);
    // What was cleared stays on the server; only newer messages are asked for.
    c->history().checkNewHistory(serverMsgId);
}

void FullHistoryDownload::clearAllLocalHistory()
{
    const auto chats = m_context.directory.chats();
    for (auto it = chats.cbegin(); it != chats.cend(); ++it) {
        if (const QSharedPointer<Chat> c = it.value().toStrongRef())
            clearLocalHistory(c->getId(), c->getLastMessageId());
    }
    emit deletingLocalHistoryFinished();
}
