#pragma once

#include "protocol/RequestChannel.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>

// The history side of a server, in the test's process: holds a chat's
// messages (under key id 1) and chat events, and answers "get_history" as the server does,
// one event-loop turn later. Other requests are only recorded.
class HistoryServer : public QObject
{
    Q_OBJECT
public:
    QMap<quint64, QJsonObject> messages;   // by server id, without "key"
    QMap<quint64, QJsonObject> chatEvents; // by id, from the same sequence as the messages
    QString wrappedKey;                     // Base64, key id 1
    QJsonObject moreKeys;                   // key id -> Base64, sent beside key 1
    QList<QJsonObject> requests;
    // Replies for other actions, used once each in order.
    QMap<QString, QList<QJsonObject>> canned;
    // Actions whose requests are never answered.
    QSet<QString> unanswered;

    quint64 send(QJsonObject& request, RequestChannel::ReplyCallback callback);
    QList<QJsonObject> sent(const QString& action) const;
    QJsonObject history(const QJsonObject& request) const;
};
