#pragma once

#include <QJsonObject>
#include <QtGlobal>

#include <functional>

struct MessagingContext;

// Finds the id of a message the connection could not carry, knowing only
// the range of ids its page was asked for: the server counts the chat's
// messages in up to kParts slices of the range ("get_messages_stats"), and
// the slice that holds the wanted one (the newest or the oldest of the
// range) is sliced again, until a slice is one id wide. Small replies only;
// a few rounds even for the widest range.
class OversizedMessageFinder
{
public:
    static constexpr quint64 kParts = 32;
    // The id found; 0 when the range holds no message or the server refused.
    using Found = std::function<void(quint64 id)>;

    explicit OversizedMessageFinder(MessagingContext& context) : m_context(context) {}

    void find(quint32 chatId, quint64 low, quint64 high, bool newest, Found found);

private:
    void onCounts(const QJsonObject& reply, quint32 chatId, quint64 low, quint64 high, quint64 width, bool newest,
                  const Found& found);

    MessagingContext& m_context;
};
