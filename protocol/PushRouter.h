#pragma once

#include "protocol/PushEvent.h"

#include <QHash>
#include <QJsonObject>

#include <functional>

// Hands a push (or a reply nobody waits for) to the one handler its domain
// class registered for its event.
class PushRouter
{
public:
    using Handler = std::function<void(const QJsonObject&)>;

    // A second handler for the same event replaces the first.
    void add(PushEvent event, Handler handler);
    // False when no handler knows the event.
    bool route(const QJsonObject& push) const;
    bool handles(PushEvent event) const { return m_handlers.contains(std::uint32_t(event)); }

    // The handler of a push of the event that was too large for the
    // connection; it gets what the push's own bytes said (OversizeScanner::summary).
    void addTooLarge(PushEvent event, Handler handler);
    // False when no handler knows the event: the push is dropped with a line in the log.
    bool routeTooLarge(const QJsonObject& summary) const;

private:
    QHash<std::uint32_t, Handler> m_handlers;
    QHash<std::uint32_t, Handler> m_tooLargeHandlers;
};
