#include "protocol/PushRouter.h"

void PushRouter::add(PushEvent event, Handler handler)
{
    m_handlers.insert(std::uint32_t(event), std::move(handler));
}

bool PushRouter::route(const QJsonObject& push) const
{
    const auto it = m_handlers.constFind(eventHash(push.value(QLatin1String("event")).toString()));
    if (it == m_handlers.cend() || !it.value())
        return false;
    it.value()(push);
    return true;
}
