/*
 * Looks up the handler of a push by the hash of its event name, in one table for whole pushes and
 * another for the summaries of pushes too large to carry. The tables are separate, so registering
 * an event in one leaves the other without it. Handlers run synchronously inside the routing call.
 */
#include "protocol/PushRouter.h"

#include <QDebug>

void PushRouter::add(PushEvent event, Handler handler)
{
    m_handlers.insert(std::uint32_t(event), std::move(handler));
}

bool PushRouter::route(const QJsonObject& push) const
{
    const auto it = m_handlers.constFind(eventHash(push.value(QLatin1String("event")).toString()));
    // An empty std::function can be registered too; calling it would throw, so it counts as no
    // handler.
    if (it == m_handlers.cend() || !it.value())
        return false;
    it.value()(push);
    return true;
}

void PushRouter::addTooLarge(PushEvent event, Handler handler)
{
    m_tooLargeHandlers.insert(std::uint32_t(event), std::move(handler));
}

bool PushRouter::routeTooLarge(const QJsonObject& summary) const
{
    const QString event = summary.value(QLatin1String("event")).toString();
    const auto it = m_tooLargeHandlers.constFind(eventHash(event));
    if (it != m_tooLargeHandlers.cend() && it.value()) {
        it.value()(summary);
        return true;
    }
    // The name comes from the message itself, so at most 64 characters of it reach the log;
    // members the summary lacks print as nothing.
    qWarning().noquote() << QStringLiteral("A push \"%1\" of chat %2 (id %3, event %4) of %5 bytes was larger than "
                                           "the connection carries; it is dropped")
                                .arg(event.left(64))
                                .arg(summary.value(QLatin1String("chat_id")).toVariant().toString())
                                .arg(summary.value(QLatin1String("id")).toVariant().toString())
                                .arg(summary.value(QLatin1String("message_event_id")).toVariant().toString())
                                .arg(summary.value(QLatin1String("bytes")).toVariant().toString());
    return false;
}
