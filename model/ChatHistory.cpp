#include "model/ChatHistory.h"

#include "model/Chat.h"
#include "model/HistoryStore.h"
#include "model/ModelServices.h"

#include <QDateTime>
#include <QDebug>

#include <algorithm>

namespace {

HistoryStore* store()
{
    return ModelServices::historyStore();
}

qint64 pageAmount(quint64 start, quint64 end, qint64 most)
{
    return end < start ? 1 : qint64(std::min<quint64>(end - start + 1, quint64(most)));
}

} // namespace

ChatHistory::ChatHistory(Chat& chat)
    : QObject(&chat)
    , m_chat(chat)
{
}

void ChatHistory::logGaps(const char* what, quint32 chatId, const QList<MsgGap>& gaps)
{
    QDebug line = qDebug();
    line << what << chatId;
    for (const MsgGap& gap : gaps)
        line << gap.startId << gap.endId;
}

QList<MsgGap> ChatHistory::missing(quint64 newId, quint64 oldId) const
{
    HistoryStore* s = store();
    const QList<MsgGap> gaps = s ? s->gaps(m_chat.getId(), newId, oldId) : QList<MsgGap>();
    if (skipped().empty())
        return gaps;
    QList<MsgGap> pieces;
    const auto keep = [&](quint64 start, quint64 end) {
        if (start <= newId && end >= oldId)
            pieces.append(MsgGap{start, end});
    };
    for (const MsgGap& gap : gaps) {
        quint64 end = gap.endId;
        bool below = true;   // a piece is left under the lowest skipped id
        for (auto it = m_skipped.upper_bound(gap.endId); it != m_skipped.begin();) {
            --it;
            if (*it < gap.startId)
                break;
            if (*it < end)
                keep(*it + 1, end);
            if (*it == gap.startId) {
                below = false;
                break;
            }
            end = *it - 1;
        }
        if (below)
            keep(gap.startId, end);
    }
    return pieces;
}

void ChatHistory::keepSkippedGaps()
{
    HistoryStore* s = store();
    if (!s)
        return;
    for (quint64 id : skipped()) {
        if (s->gaps(m_chat.getId(), id, id).isEmpty())
            s->addGap(m_chat.getId(), id, id);
    }
}

const std::set<quint64>& ChatHistory::skipped() const
{
    HistoryStore* s = store();
    if (!m_skippedRead && s && m_chat.getId() != 0) {
        m_skippedRead = true;
        for (quint64 id : s->skippedIds(m_chat.getId()))
            m_skipped.insert(id);
    }
    return m_skipped;
}

bool ChatHistory::skip(quint64 serverId, void (HistoryStore::*keep)(quint32, quint64))
{
    skipped();   // the stored ones first
    if (serverId == 0 || !m_skipped.insert(serverId).second)
        return false;
    if (HistoryStore* s = store())
        (s->*keep)(m_chat.getId(), serverId);
    keepSkippedGaps();
    return true;
}

bool ChatHistory::skipTooLarge(quint64 serverId)
{
    if (!skip(serverId, &HistoryStore::addSkipped))
        return false;
    qWarning().noquote() << QStringLiteral("History: message %1 of chat %2 is larger than the connection carries; "
                                           "it is skipped and stays a gap")
                                .arg(serverId)
                                .arg(m_chat.getId());
    return true;
}

bool ChatHistory::skipUnreadable(quint64 serverId)
{
    if (!skip(serverId, &HistoryStore::addUnreadable))
        return false;
    // A device added to the account after a message was sent has no key for it: expected, not a fault.
    qInfo().noquote() << QStringLiteral("History: message %1 of chat %2 does not decrypt on this device; it is "
                                        "held as unreadable and not asked for again")
                             .arg(serverId)
                             .arg(m_chat.getId());
    return true;
}

void ChatHistory::takeNewest(std::optional<quint64> newest)
{
    if (newest && (*newest != 0 || !store() || store()->maxServerId(m_chat.getId()) == 0)) {
        m_chat.setLastMessageId(*newest);
        return;
    }
    qWarning().noquote() << QStringLiteral("History: the record of chat %1 names no newest message; the chat keeps %2 "
                                           "and takes what arrives next as ahead of what it missed")
                                .arg(m_chat.getId())
                                .arg(m_chat.getLastMessageId());
    m_newestUnknown = true;
    m_upToDate = false;
}

void ChatHistory::noteArrived(quint64 serverId)
{
    HistoryStore* s = store();
    if (m_upToDate || serverId <= 1 || !s)
        return;
    const quint32 chatId = m_chat.getId();
    const quint64 previous = s->idByLimit(chatId, serverId, 1);
    if (previous + 1 >= serverId)
        return;
    qDebug() << "arrived ahead of the chat's catch-up:" << chatId << serverId << "after" << previous;
    s->addGap(chatId, previous + 1, serverId - 1);
    m_missedFrom = m_missedFrom ? std::min(*m_missedFrom, previous) : previous;
}

QList<QSharedPointer<Message>> ChatHistory::page(quint64 anchor, bool above, int limit) const
{
    HistoryStore* s = store();
    return s ? s->historyPage(m_chat.getId(), anchor, above, limit) : QList<QSharedPointer<Message>>();
}

void ChatHistory::addRequest(HistoryRequest hr)
{
    qDebug() << "void __thiscall Chat::addHistoryRequest(struct HistoryRequest)";
    hr.chatId = m_chat.getId();
    if (hr.relativeTo == 0) {
        const quint64 stored = store() ? store()->maxServerId(hr.chatId) : 0;
        hr.relativeTo = qint64(std::max(m_chat.getLastMessageId(), stored));
        hr.above = true;
        hr.amount = kNewMessagesAmount;
    }
    if (m_requestInProgress)
        m_queue.append(hr);
    else
        process(hr);
}

void ChatHistory::send(const HistoryRequest& hr)
{
    m_requestInProgress = true;
    // A catch-up that goes out beside a gap download leaves it in flight.
    if (hr.type == HistoryRequestType::GapDownload)
        m_gapDownloadInFlight = true;
    emit loadHistory(hr);
}

bool ChatHistory::process(const HistoryRequest& hr)
{
    if (hr.type == HistoryRequestType::GapDownload && staleGapDownload(hr)) {
        // Filled while it waited (a catch-up after a lost connection): the download goes on from the gaps left.
        if (!downloadAllHistory())
            emit allHistoryDownloaded();
        return m_requestInProgress;
    }
    if (hr.type == HistoryRequestType::GapDownload || hr.type == HistoryRequestType::TextSearch
        || hr.type == HistoryRequestType::DateSearch || hr.type == HistoryRequestType::SentCopy) {
        send(hr);
        return true;
    }
    HistoryStore* s = store();
    const quint64 anchor = quint64(std::max<qint64>(0, hr.relativeTo));
    if (hr.above) {
        const quint64 lowest = s ? s->idByLimit(hr.chatId, anchor, int(hr.amount)) : 0;
        const QList<MsgGap> gaps = missing(anchor, lowest);
        if (gaps.isEmpty()) {
            loadLocalHistory(hr);
            return false;
        }
        requestGaps(hr, gaps, anchor, 0);
        return true;
    }
    if (hr.amount != 0) {
        loadLocalHistory(hr);
        return false;
    }
    const QList<MsgGap> gaps = missing(m_chat.getLastMessageId(), anchor);
    if (gaps.isEmpty()) {
        loadLocalHistory(hr);
        return false;
    }
    requestGaps(hr, gaps, m_chat.getLastMessageId(), hr.relativeTo + 1);
    return true;
}

void ChatHistory::requestGaps(const HistoryRequest& hr, const QList<MsgGap>& gaps, quint64 top, qint64 boundedBy)
{
    m_currentRequest = hr;
    logGaps("gaps found: ", hr.chatId, gaps);
    quint64 end = 0;
    quint64 start = gaps.first().startId;
    for (const MsgGap& gap : gaps) {
        end = std::max(end, gap.endId);
        start = std::min(start, gap.startId);
    }
    // A gap that reaches above the window is fetched from the window's top down.
    end = std::max(std::min(end, top), start);
    HistoryRequest server;
    server.type = HistoryRequestType::Paging;
    server.chatId = hr.chatId;
    server.relativeTo = qint64(end);
    server.boundedBy = boundedBy ? boundedBy : qint64(start);
    server.amount = pageAmount(start, end, kPageAmount);
    server.inclusive = true;
    server.above = true;
    server.newerFirst = true;
    send(server);
}

void ChatHistory::loadLocalHistory(const HistoryRequest& hr)
{
    const quint64 anchor = quint64(std::max<qint64>(0, hr.relativeTo));
    QList<QSharedPointer<Message>> messages = page(hr.above ? anchor + 1 : anchor, hr.above, int(hr.amount));
    QList<quint64> statusIds;
    for (QSharedPointer<Message>& m : messages) {
        const Message::Status status = m->getStatus();
        const quint64 serverId = m->getServerId(true);
        // An own message the server holds under an id not known yet has no status to ask for.
        if (m->isMine() && serverId != 0 && (status == Message::Sent || status == Message::Delivered)
            && !m_chat.isUnreadId(serverId))
            statusIds.append(serverId);
        if (m->isFile() && !m->isFileTransferFinished()) {
            if (const QSharedPointer<Message> live = m_chat.transferringMessage(m->getId()))
                m = live;
        }
    }
    if (!statusIds.isEmpty())
        emit msgStatusRequest(statusIds, m_chat.getId());
    qDebug() << "Chat::loadLocalHistory" << statusIds.size();
    emit historyRequestFinished(messages, hr.above, hr.ticket);
}

bool ChatHistory::holdsNewest(quint64 low, quint64 high) const
{
    const quint64 newest = m_chat.getLastMessageId();
    return newest != 0 && low <= newest && newest <= high && skipped().count(newest) == 0;
}

bool ChatHistory::cutCoveredRange(const QList<quint64>& ids, const HistoryRequest& hr, quint64 minId, quint64 maxId,
                                  bool complete, std::optional<bool> ranOut)
{
    HistoryStore* s = store();
    if (!s)
        return true;
    const quint64 anchor = quint64(std::max<qint64>(0, hr.relativeTo));
    const quint64 bound = quint64(std::max<qint64>(0, hr.boundedBy));
    const quint64 start = hr.inclusive ? anchor : anchor + 1;
    if (!complete) {
        // Only the pages that came cover their range, from the anchor on.
        if (minId == 0 && maxId == 0)
            return true;
        if (hr.above)
            s->removeGaps(hr.chatId, minId, anchor);
        else
            s->removeGaps(hr.chatId, start, maxId);
        return true;
    }
    // A page that stored nothing new and where the server ran out (shorter
    // than asked: empty, or only messages stored before): nothing is left up
    // to the request's bound, so that range is not asked for again. A full
    // page of items not stored (this device cannot read them) covers only
    // its own span; the rest stays a gap.
    const bool nothingCame = ids.isEmpty() && minId == 0 && maxId == 0;
    const bool toBound = ids.isEmpty() && ranOut.value_or(true);
    const quint64 low = hr.above ? (toBound ? bound : minId) : start;
    const quint64 high = hr.above ? anchor : !toBound ? maxId : bound ? bound : s->maxServerId(hr.chatId);
    // Unless the contact list names a message in it: the server contradicts
    // itself, and the range stays a gap that a later catch-up asks for again.
    if (nothingCame && holdsNewest(low, high)) {
        qWarning().noquote() << QStringLiteral("History: an empty answer for chat %1 from %2 to %3, where its newest "
                                               "message %4 lies; the range stays a gap")
                                    .arg(hr.chatId)
                                    .arg(low)
                                    .arg(high)
                                    .arg(m_chat.getLastMessageId());
        return false;
    }
    s->removeGaps(hr.chatId, low, high);
    return true;
}

void ChatHistory::endFailed(const HistoryRequest& hr)
{
    qWarning().noquote() << QStringLiteral("History: a request of chat %1 above %2 did not get all its pages; what "
                                           "it lacks stays a gap and is asked for again later")
                                .arg(hr.chatId)
                                .arg(hr.relativeTo);
    switch (hr.type) {
    case HistoryRequestType::GapDownload:
        // Asked again at once, it would fail again: the download goes on with
        // the other chats and then ends as a failure, not as finished.
        m_gapDownloadFailed = true;
        setNewerMissing(true);
        emit allHistoryDownloaded();
        break;
    case HistoryRequestType::Paging:
        // The window gets what is stored; its next page asks again.
        loadLocalHistory(m_currentRequest);
        break;
    case HistoryRequestType::TextSearch:
        m_searching.store(false);
        if (!m_stopSearching)
            emit searchFinished(0, {});
        break;
    case HistoryRequestType::DateSearch:
        m_searching.store(false);
        if (!m_stopSearching)
            emit dateSearchFinished({});
        break;
    case HistoryRequestType::NewMessages:
        // The next catch-up finds the gap among the newest ids; till then the window says messages are missing.
        setNewerMissing(true);
        break;
    case HistoryRequestType::SentCopy:
        break;   // the next catch-up finds the gap among the newest ids
    }
}

void ChatHistory::setNewerMissing(bool missing)
{
    if (m_newerMissing.exchange(missing) != missing)
        emit newerHistoryFailed(missing);
}

void ChatHistory::finishRequest(const QList<quint64>& ids, const HistoryRequest& hr, quint64 minId, quint64 maxId,
                                bool complete, std::optional<bool> ranOut)
{
    if (hr.type == HistoryRequestType::GapDownload)
        m_gapDownloadInFlight = false;
    m_chat.noteUnreadIds(ids);
    const bool believed = cutCoveredRange(ids, hr, minId, maxId, complete, ranOut);
    keepSkippedGaps();
    announceStored(ids, hr);
    if (!complete || !believed) {
        endFailed(hr);
    } else {
        switch (hr.type) {
        case HistoryRequestType::GapDownload:
            setNewerMissing(false);
            if (m_stopDownloadingAll || (downloadAllHistory() && !ids.isEmpty()))
                emit progressChanged(ids.size());
            else
                emit allHistoryDownloaded();
            break;
        case HistoryRequestType::Paging:
            if (process(m_currentRequest))
                return;
            break;
        case HistoryRequestType::TextSearch:
            m_searching.store(false);
            if (!m_stopSearching)
                startSearch(hr.searchText, quint64(std::max<qint64>(0, hr.relativeTo)));
            break;
        case HistoryRequestType::DateSearch:
            m_searching.store(false);
            if (!m_stopSearching)
                startSearchToDate(hr.date);
            break;
        case HistoryRequestType::NewMessages:
            setNewerMissing(false);
            break;
        case HistoryRequestType::SentCopy:
            break;
        }
    }
    m_requestInProgress = false;
    serveQueue();
}

void ChatHistory::announceStored(const QList<quint64>& ids, const HistoryRequest& hr)
{
    // A page reaches its window as the answer to its own request.
    if (ids.isEmpty() || hr.type == HistoryRequestType::Paging)
        return;
    emit historyStored(ids);
}

void ChatHistory::serveQueue()
{
    while (!m_requestInProgress && !m_queue.isEmpty())
        process(m_queue.takeLast());
}

void ChatHistory::checkNewHistory(quint64 floor)
{
    m_upToDate = !m_newestUnknown;
    m_newestUnknown = false;
    const quint32 chatId = m_chat.getId();
    const quint64 newest = m_chat.getLastMessageId();
    quint64 top = store() ? store()->maxServerId(chatId) : 0;
    // A stored id above the chat's newest is none the server gave the chat:
    // it closes no range below it.
    if (top > newest && newest != 0)
        top = store()->idByLimit(chatId, newest + 1, 1);
    const quint64 stored = std::max(floor, top);
    // A message that came ahead of this check may stand above messages missed before it.
    quint64 from = m_missedFrom ? std::max(floor, std::min(stored, *m_missedFrom)) : stored;
    m_missedFrom.reset();
    // A gap among the newest ids is one an earlier catch-up did not fill: asked for again from below it.
    const quint64 window = std::max<quint64>(floor + 1, newest > quint64(kNewMessagesAmount)
                                                            ? newest - quint64(kNewMessagesAmount) + 1
                                                            : 1);
    if (newest >= window) {
        for (const MsgGap& gap : missing(std::min(newest, stored), window))
            from = std::min(from, std::max(window, gap.startId) - 1);
    }
    if (newest > stored && store())
        store()->addGap(chatId, stored + 1, newest);
    if (newest <= from || (from < stored && missing(newest, from + 1).isEmpty())) {
        // Nothing to catch up: what waited through a lost connection goes now.
        setNewerMissing(false);
        if (!m_requestInProgress)
            serveQueue();
        return;
    }
    HistoryRequest hr;
    hr.type = HistoryRequestType::NewMessages;
    hr.chatId = chatId;
    hr.relativeTo = qint64(newest);
    hr.boundedBy = qint64(from);
    hr.amount = pageAmount(from + 1, newest, kNewMessagesAmount);
    hr.inclusive = true;
    hr.above = true;
    hr.newerFirst = true;
    send(hr);
}

void ChatHistory::findSentCopy(quint64 after)
{
    HistoryStore* s = store();
    const quint32 chatId = m_chat.getId();
    const quint64 top = std::max(m_chat.getLastMessageId(), s ? s->maxServerId(chatId) : 0);
    // Kept across starts: paging, the full download and the next start find the range until it is fetched.
    if (s && top > after)
        s->addGap(chatId, after + 1, top);
    HistoryRequest hr;
    hr.type = HistoryRequestType::SentCopy;
    hr.chatId = chatId;
    hr.relativeTo = qint64(after + 1);
    hr.boundedBy = top > after ? qint64(top) : 0;
    hr.amount = top > after ? pageAmount(after + 1, top, kGapDownloadAmount) : kNewMessagesAmount;
    hr.inclusive = true;
    hr.above = false;
    hr.newerFirst = false;
    addRequest(hr);
}

bool ChatHistory::staleGapDownload(const HistoryRequest& hr) const
{
    const quint64 start = quint64(std::max<qint64>(0, hr.relativeTo));
    const quint64 end = quint64(std::max<qint64>(0, hr.boundedBy));
    return end >= start && missing(end, start).isEmpty();
}

bool ChatHistory::gapDownloadPending() const
{
    return m_gapDownloadInFlight
        || std::any_of(m_queue.cbegin(), m_queue.cend(),
                       [](const HistoryRequest& hr) { return hr.type == HistoryRequestType::GapDownload; });
}

bool ChatHistory::downloadAllHistory()
{
    m_stopDownloadingAll = false;
    // A second start while one runs would fetch every page twice and end twice.
    if (gapDownloadPending())
        return true;
    if (m_gapDownloadFailed)
        return false;
    const QList<MsgGap> gaps = missing(m_chat.getLastMessageId(), 1);
    if (gaps.isEmpty())
        return false;
    logGaps("gaps found: ", m_chat.getId(), gaps);
    const MsgGap lowest = *std::min_element(gaps.cbegin(), gaps.cend(),
                                            [](const MsgGap& a, const MsgGap& b) { return a.startId < b.startId; });
    qDebug() << "Min gap" << lowest.startId << lowest.endId;
    HistoryRequest hr;
    hr.type = HistoryRequestType::GapDownload;
    hr.relativeTo = qint64(lowest.startId);
    hr.boundedBy = qint64(lowest.endId);
    hr.amount = kGapDownloadAmount;
    hr.inclusive = true;
    hr.above = false;
    hr.newerFirst = false;
    addRequest(hr);
    return true;
}

void ChatHistory::demoteQueued(std::initializer_list<HistoryRequestType> types)
{
    for (HistoryRequest& hr : m_queue) {
        if (std::find(types.begin(), types.end(), hr.type) != types.end())
            hr.type = HistoryRequestType::NewMessages;
    }
}

void ChatHistory::stopDownloadingAllHistory()
{
    m_stopDownloadingAll = true;
    demoteQueued({HistoryRequestType::GapDownload});
}

void ChatHistory::stopSearch()
{
    m_stopSearching = true;
    demoteQueued({HistoryRequestType::TextSearch, HistoryRequestType::DateSearch});
    m_searching.store(false);
}

void ChatHistory::readAheadForSearch()
{
    if (HistoryStore* s = store())
        s->readAheadForSearch(m_chat.getId());
}

void ChatHistory::startSearch(const QString& text, quint64 serverMessageId)
{
    m_stopSearching = false;
    HistoryStore* s = store();
    const quint32 chatId = m_chat.getId();
    const QList<MsgGap> gaps = missing(serverMessageId, 0);
    logGaps("search gaps:", chatId, gaps);
    // Below the newest gap the store cannot tell yet.
    const quint64 gapEnd = gaps.isEmpty() ? 0 : std::min(gaps.first().endId, serverMessageId);
    const quint64 found = s ? s->search(chatId, serverMessageId, gapEnd, text.toUtf8()) : 0;
    if (found != 0) {
        emit searchFinished(found, page(found - 1, false, kSearchPageSize));
        return;
    }
    if (gaps.isEmpty()) {
        emit searchFinished(0, {});
        return;
    }
    m_searching.store(true);
    HistoryRequest hr = serverSearch(HistoryRequestType::TextSearch, gaps.first().startId, gapEnd);
    hr.searchText = text;
    addRequest(hr);
}

void ChatHistory::startSearchToDate(const QDate& date)
{
    m_stopSearching = false;
    HistoryStore* s = store();
    const quint32 chatId = m_chat.getId();
    const qint64 start = QDateTime(date, QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch();
    if (!s || start > s->maxDate(chatId)) {
        emit dateSearchFinished({});
        return;
    }
    const quint64 before = s->idByDate(chatId, start);
    const QList<MsgGap> gaps = missing(m_chat.getLastMessageId(), before);
    if (gaps.isEmpty()) {
        emit dateSearchFinished(page(before, false, kSearchPageSize));
        return;
    }
    m_searching.store(true);
    const quint64 gapEnd = std::min(gaps.first().endId, std::max(m_chat.getLastMessageId(), gaps.first().startId));
    HistoryRequest hr = serverSearch(HistoryRequestType::DateSearch, gaps.first().startId, gapEnd);
    hr.date = date;
    addRequest(hr);
}

// A search that goes on at the server, downward from just above the newest gap's end.
HistoryRequest ChatHistory::serverSearch(HistoryRequestType type, quint64 gapStart, quint64 gapEnd)
{
    HistoryRequest hr;
    hr.type = type;
    hr.relativeTo = qint64(gapEnd + 1);
    hr.above = true;
    hr.inclusive = false;
    hr.amount = pageAmount(gapStart, gapEnd, kPageAmount);
    return hr;
}

void ChatHistory::reset()
{
    // The queue stays: a page, a search or a gap download asked for is served
    // after the new connection's catch-up (checkNewHistory), or when the
    // request a lost connection left at the server comes back.
    m_requestInProgress = false;
    m_gapDownloadInFlight = false;
    m_gapDownloadFailed = false;
}
