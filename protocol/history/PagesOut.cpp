/*
 * Decides when a page may go out and whom an answer belongs to. whenFree() runs a page or queues
 * it, add() records it as out under a key, and answered() takes it off and tries the queue again.
 * An answer that names no request goes through answerCutShort(), which takes the matching pages
 * out and tells them. Callbacks may call back in here, so the lists are changed before the
 * callbacks run.
 */
#include "protocol/history/PagesOut.h"

#include "protocol/OversizeReply.h"

#include <algorithm>
#include <type_traits>
#include <utility>

// A page out that goes alone blocks everything; a page wanting to go alone needs nothing out at
// all.
bool PagesOut::mustWait(bool alone) const
{
    const auto goesAlone = [](const auto& page) { return page.alone; };
    if (std::any_of(m_out.cbegin(), m_out.cend(), goesAlone))
        return true;
    if (alone)
        return !m_out.isEmpty();
    // Pages that come meanwhile let those waiting to go alone go first.
    return std::any_of(m_waiting.cbegin(), m_waiting.cend(), goesAlone);
}

void PagesOut::whenFree(Waiting waiting)
{
    if (mustWait(waiting.alone)) {
        m_waiting.append(std::move(waiting));
        return;
    }
    waiting.go();
}

quint64 PagesOut::add(Page page)
{
    const quint64 key = ++m_serial;
    m_out.insert(key, std::move(page));
    return key;
}

bool PagesOut::answered(quint64 key)
{
    // An unknown key changes nothing and starts nobody, so a late or repeated answer can be
    // ignored by the caller.
    if (m_out.remove(key) == 0)
        return false;
    goWaiting();
    return true;
}

void PagesOut::remove(quint64 key)
{
    m_out.remove(key);
}

void PagesOut::goWaiting()
{
    // The queue is emptied first because whenFree() puts back those that must still wait, in their
    // old order. With A, B (alone) and C queued, A goes and is added, B waits for A, and C waits
    // behind B.
    QList<Waiting> waiting = std::exchange(m_waiting, {});
    for (Waiting& page : waiting)
        whenFree(std::move(page));
}

bool PagesOut::hasOut(const void* owner) const
{
    return std::any_of(m_out.cbegin(), m_out.cend(), [owner](const Page& page) { return page.owner == owner; });
}

bool PagesOut::answerCutShort(const QJsonObject& summary)
{
    const QJsonObject reply = OversizeReply::make(0, summary);
    if (!OversizeReply::cutShort(reply))
        return false;
    QList<quint64> taken;
    for (auto it = m_out.cbegin(); it != m_out.cend(); ++it) {
        if (it->names && it->names(reply))
            taken.append(it.key());
    }
    const bool nothingNamed = OversizeReply::namesNothing(reply);
    // Only an answer that names nothing falls to every page; one that names something no page
    // matches is left to the caller by returning false.
    if (taken.isEmpty() && nothingNamed)
        taken = m_out.keys();
    // A single page out is still not sure when the answer named nothing, as it may belong to a
    // request not tracked here.
    const bool sure = taken.size() == 1 && !nothingNamed;
    // Taken out first: what the pages do next sees none of them out.
    QList<Page> pages;
    for (quint64 key : taken)
        pages.append(m_out.take(key));
    for (const Page& page : pages)
        page.cutShort(reply, sure, taken.size() > 1);
    return !taken.isEmpty();
}

namespace {

// Takes the owner's entries out of `all`.
template <typename Container>
auto takeOwned(Container& all, const void* owner)
{
    QList<std::decay_t<decltype(*all.begin())>> taken;
    for (auto it = all.begin(); it != all.end();) {
        if (it->owner == owner) {
            taken.append(*it);
            it = all.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

} // namespace

void PagesOut::connectionLost(const void* owner)
{
    // Both lists are taken before any callback runs, so a page asked for again from lost() or
    // dropped() is not swept away in the same pass.
    const QList<Page> lost = takeOwned(m_out, owner);
    const QList<Waiting> dropped = takeOwned(m_waiting, owner);
    for (const Page& page : lost)
        page.lost();
    for (const Waiting& page : dropped)
        page.dropped();
}

// Unlike connectionLost(), runs none of the callbacks.
void PagesOut::clear(const void* owner)
{
    takeOwned(m_out, owner);
    takeOwned(m_waiting, owner);
}
