#include "protocol/history/CutAnswerPolicy.h"

#include "protocol/history/PageLimits.h"

#include <algorithm>

namespace CutAnswerPolicy {

QList<OversizeReply::Item> namedItems(const QJsonObject& reply, const Page& page)
{
    QList<OversizeReply::Item> items;
    for (const QString& in : page.arrays) {
        items += OversizeReply::items(reply, in);
        const OversizeReply::Item open = OversizeReply::openItem(reply, in);
        if (open.id != 0)
            items.append(open);
    }
    const bool down = page.newestFirst;
    std::sort(items.begin(), items.end(), [down](const OversizeReply::Item& a, const OversizeReply::Item& b) {
        return down ? a.id > b.id : a.id < b.id;
    });
    for (int i = 0; i < items.size(); ++i) {
        const quint64 id = items.at(i).id;
        if (id == 0 || id < page.low || id > page.high || (i > 0 && id == items.at(i - 1).id))
            return {};
    }
    return items;
}

namespace {

QList<OversizeReply::Item> readWhole(const QJsonObject& reply, const Page& page)
{
    QList<OversizeReply::Item> read;
    for (const QString& in : page.arrays)
        read += OversizeReply::items(reply, in);
    return read;
}

// The answer was cut short inside an item of the page's arrays.
bool stoppedInItem(const QJsonObject& reply, const Page& page)
{
    for (const QString& in : page.arrays) {
        if (OversizeReply::openItem(reply, in).bytes > 0)
            return true;
    }
    return false;
}

// Read to its end: its items tell what fits.
Step afterTooLarge(const QJsonObject& reply, const Page& page)
{
    Step step;
    const QList<OversizeReply::Item> items =
        OversizeReply::complete(reply) ? namedItems(reply, page) : QList<OversizeReply::Item>();
    if (items.isEmpty()) {
        step.giveUp = QStringLiteral("an answer of %1 bytes, too large for the connection, that did not list the "
                                     "items asked for")
                          .arg(OversizeReply::bytes(reply));
        return step;
    }
    const OversizeReply::Item& nearest = items.first();
    if (items.size() == 1 || OversizeReply::tooLargeAlone(nearest)) {
        step.skip = {nearest};
        return step;
    }
    int fit = OversizeReply::leadingFit(items, PageLimits::kPageBytes);
    if (fit >= items.size())
        fit = items.size() / 2;
    step.amount = std::max(1, fit);
    return step;
}

} // namespace

// The items read whole before the cut name the page when they are items it
// could hold; so does an item being read whose id was not read, in an array
// of the page's, when every item read whole before it could be the page's.
bool names(const QJsonObject& reply, const Page& page)
{
    if (!namedItems(reply, page).isEmpty())
        return true;
    return stoppedInItem(reply, page) && readWhole(reply, page).isEmpty();
}

// Cut short or lost: the connection ends (or ended) under the answer, and
// each way of asking again costs one more. Each item read whole past the
// frame limit is shown too large alone, and so is the one being read; they
// are skipped when the answer is surely the page's (by a list that skips by
// a cursor only the nearest: it would pass over the items before a farther
// one), and so is the item a page of one asked for.
Step next(Answer answer, const QJsonObject& reply, const Page& page, Claim claim)
{
    if (answer == Answer::TooLarge && !OversizeReply::cutShort(reply))
        return afterTooLarge(reply, page);
    Step step;
    step.later = true;
    const bool cut = answer != Answer::Lost;
    const QList<OversizeReply::Item> named = cut ? namedItems(reply, page) : QList<OversizeReply::Item>();
    const QList<OversizeReply::Item> read = cut ? readWhole(reply, page) : QList<OversizeReply::Item>();
    const bool inItem = cut && stoppedInItem(reply, page);
    const bool nothing = !cut || OversizeReply::namesNothing(reply);
    if (named.isEmpty() && !nothing && !(inItem && read.isEmpty())) {
        step.giveUp = QStringLiteral("an answer past the connection's limit that named no item asked for");
        return step;
    }
    // A page of one item whose answer was cut short (past the hard limit,
    // or given up while it arrived) has no smaller way to ask: that item is
    // skipped by its own id, as one too large alone is.
    for (const OversizeReply::Item& item : named) {
        if (claim.sure && (OversizeReply::tooLargeAlone(item) || (page.asked <= 1 && step.skip.isEmpty())))
            step.skip.append(item);
        else if (page.skipsByCursor)
            break;
    }
    if (claim.sure && step.skip.isEmpty() && inItem && read.isEmpty() && named.isEmpty()) {
        // Its nearest item alone went past the limit, and its id was not read before it.
        step.giveUp = QStringLiteral("an answer whose first item alone went past the connection's limit before "
                                     "its id");
        return step;
    }
    // Not sure the answer was its own, the page asks again with no other
    // page beside it, where it will be: when it named what another page
    // could have asked for too, or went to other pages as well. Once alone,
    // a page of one item that brought nothing has no way left, and neither
    // has one whose connection ended before its answer came.
    const bool shared = cut && !page.alone && !claim.sure && (!nothing || claim.others);
    step.alone = page.alone || shared;
    if (page.asked <= 1 && step.skip.isEmpty() && !shared) {
        step.giveUp = cut ? QStringLiteral("an answer of one item past the connection's limit")
                          : QStringLiteral("no answer for one item before its connection ended");
        return step;
    }
    // The items read whole before the cut tell what fits; the one being
    // read when it came does not.
    qint64 amount = OversizeReply::amountAfterCut(read, page.asked);
    if (inItem) {
        const qint64 fit = OversizeReply::leadingFit(read, PageLimits::kPageBytes);
        amount = std::max<qint64>(1, std::min(amount, fit));
    }
    step.amount = amount;
    step.limitList = true;
    return step;
}

}
