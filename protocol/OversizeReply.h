#pragma once

#include "transport/OversizeScanner.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QtGlobal>

// The reply a request gets when the server's answer to it was larger than
// the connection hands on: an error reply ("event": "error", "type":
// "message_too_large") made by the client from what the connection learned
// of the dropped answer's own bytes (OversizeScanner::summary, under
// "too_large"). A request's owner that pages through a list reads from it
// which items the answer held, in their order, and how large each was.
namespace OversizeReply {
inline constexpr char kType[] = "message_too_large";

struct Item
{
    quint64 id = 0;      // 0: not a protocol id
    qint64 bytes = 0;    // of the item's own JSON text
    quint32 fromId = 0;  // its "from_id"; 0: not found
};

// What the connection learns of a message too large to keep: the members
// that tell which request it answers or which push it is, and of its items.
OversizeScanner::Keys scanKeys();
QJsonObject make(quint64 requestId, const QJsonObject& summary);
bool isTooLarge(const QJsonObject& reply);
// The dropped answer's size in bytes.
qint64 bytes(const QJsonObject& reply);
// The objects of the answer's top-level array `in`, in their order.
QList<Item> items(const QJsonObject& reply, const QString& in);
// The answer was one JSON object read to its end, and every item of it is listed.
bool complete(const QJsonObject& reply);
// The answer went on past the connection's hard limit and was read no
// further: the connection ends under it. Its items are those read whole
// before the limit, and the one being read then (openItem).
bool cutShort(const QJsonObject& reply);
// The item of the array `in` being read when the answer was cut short, with
// its bytes so far (and its "from_id" when read before the limit); id 0 when
// none was, or its id was not read.
Item openItem(const QJsonObject& reply, const QString& in);
// How many items a page asks for after its answer of `asked` items was cut
// short, `read` being the items read whole before the limit: no more than
// half as many, no more than those read that fit in a page, and no more
// than PageLimits::kMostAfterCut; at least one.
qint64 amountAfterCut(const QList<Item>& read, qint64 asked);
// The answer's bytes named nothing of what it was: no request, push, chat,
// id or item.
bool namesNothing(const QJsonObject& reply);
// An item no answer carries: its own text is past the connection's limit.
bool tooLargeAlone(const Item& item);
// How many of the first items fit in `budget` bytes together.
int leadingFit(const QList<Item>& items, qint64 budget);
}
