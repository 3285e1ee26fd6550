/*
 * Logs each request, then picks its reply: a page computed from the stored maps, the next canned
 * object, or an empty one. The reply is fixed at the moment of sending, so changing the maps
 * afterwards doesn't alter one already queued. The log's length doubles as the request id, so
 * clearing it restarts the numbering.
 */
#include "tests/protocol/history/HistoryServer.h"

#include <QJsonArray>
#include <QTimer>

#include <algorithm>

quint64 HistoryServer::send(QJsonObject& request, RequestChannel::ReplyCallback callback)
{
    requests.append(request);
    const QString action = request.value("action").toString();
    QJsonObject reply;
    if (action == QLatin1String("get_history"))
        reply = history(request);
    else if (!canned.value(action).isEmpty())
        reply = canned[action].takeFirst();
    // Queued rather than called directly, so the caller has its id before the callback runs.
    if (callback && !unanswered.contains(action))
        QTimer::singleShot(0, this, [callback, reply] { callback(reply); });
    return quint64(requests.size());
}

QList<QJsonObject> HistoryServer::sent(const QString& action) const
{
    QList<QJsonObject> out;
    for (const QJsonObject& r : requests) {
        if (r.value("action").toString() == action)
            out.append(r);
    }
    return out;
}

QJsonObject HistoryServer::history(const QJsonObject& r) const
{
    const quint64 anchor = r.value("relative_to").toVariant().toULongLong();
    const quint64 bound = r.value("bounded_by").toVariant().toULongLong();
    const bool above = r.value("position").toString() == QLatin1String("above");
    const bool inclusive = r.value("inclusive").toBool();
    const int amount = r.value("amount").toInt();
    QList<quint64> ids;
    for (quint64 id : messages.keys() + chatEvents.keys()) {
        // A zero bound means no limit; otherwise the bound itself is included.
        const bool side = above ? (id < anchor || (inclusive && id == anchor)) && (!bound || id >= bound)
                                : (id > anchor || (inclusive && id == anchor)) && (!bound || id <= bound);
        if (side)
            ids.append(id);
    }
    std::sort(ids.begin(), ids.end());
    if (above)
        std::reverse(ids.begin(), ids.end());   // nearest to the anchor first
    // Cut while sorted by nearness: of ids 1 to 5, two above 4 are 3 and 2, which older_first
    // returns as 2, 3.
    ids = ids.mid(0, amount);
    const bool newerFirst = r.value("order").toString() != QLatin1String("older_first");
    std::sort(ids.begin(), ids.end());
    if (newerFirst)
        std::reverse(ids.begin(), ids.end());
    QJsonArray page;
    QJsonArray events;
    for (quint64 id : ids) {
        if (chatEvents.contains(id))
            events.append(chatEvents.value(id));
        else
            page.append(messages.value(id));
    }
    QJsonObject keys = moreKeys;
    // Inserted last, so it replaces any key 1 in moreKeys.
    keys.insert("1", wrappedKey);
    return {{"keys", keys}, {"messages", page}, {"chat_events", events}};
}
