#pragma once

#include <QJsonObject>
#include <QList>

// The members of a chat object as a reply or push lists them: their ids in
// the server's order (the own account among them) and each one's participant
// record. Plain values: reading them registers and changes no user.
struct ParticipantRecords
{
    QList<quint32> ids;
    QJsonObject records;   // by user id in decimal

    static ParticipantRecords read(const QJsonObject& chatObject);
    // The record of a member; empty when the object brought none.
    QJsonObject recordOf(quint32 id) const;
};
