#pragma once

#include "protocol/OversizeReply.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// The one rule for a page of a list (history, message events) whose answer
// did not come whole: what the page does next. Every owner of such pages
// goes by it, so that each of them meets a cut answer the same way.
//
// The answer was too large for the connection but read to its end (its
// items are known by their own bytes), or cut short at the connection's
// hard limit or given up while it arrived (the connection ends under it),
// or lost: its connection ended before it came. Either way the page is
// never asked again the same way: it skips an item shown to be too large by
// itself, or the one item it asked for when that was cut short (by that
// item's own id), asks for fewer items, asks with no other
// page out beside it so that its next answer is surely its own, or, when
// no way is left, gives up and says why.
namespace CutAnswerPolicy {

enum class Answer { TooLarge, CutShort, Lost };

// The page whose answer it was.
struct Page
{
    QStringList arrays;    // the answer's arrays of items ("messages", "chat_events"; "events")
    quint64 low = 0;       // the ids the page could hold, both included
    quint64 high = 0;
    bool newestFirst = false;   // the item nearest to the page's anchor has the highest id
    qint64 asked = 0;      // how many items it asked for
    bool alone = false;    // it went out with no other page beside it
    // The list passes over an item by a cursor (all up to it), not by the
    // item's id alone: only the nearest items can be skipped.
    bool skipsByCursor = false;
};

// What the page does next.
struct Step
{
    QList<OversizeReply::Item> skip;   // passed over by their own ids, nearest first
    qint64 amount = 0;   // the items the page asks for again; 0: as many as its list's pages ask for
    bool alone = false;  // it goes again with no other page out beside it
    bool later = false;  // it goes again once signed in again (the connection ends, or ended)
    bool limitList = false;   // the list's pages ask for no more than `amount` from now on
    QString giveUp;      // no way is left: why (the page is asked no more)
};

// The items of the page an answer too large named: those read whole and
// the one being read when it was cut short, nearest to the page's anchor
// first, when each is one the page could hold and none comes twice; empty
// otherwise.
QList<OversizeReply::Item> namedItems(const QJsonObject& reply, const Page& page);
// The answer cut short names this page (and it may be its answer).
bool names(const QJsonObject& reply, const Page& page);
// Whose answer it was.
struct Claim
{
    bool sure = false;     // surely the page's own (its request, or it alone could have asked for what it named)
    bool others = false;   // it was handed to other pages out as well
};
// The next step of the page after its answer: `reply` is the answer too
// large (OversizeReply; empty when lost).
Step next(Answer answer, const QJsonObject& reply, const Page& page, Claim claim);

}
