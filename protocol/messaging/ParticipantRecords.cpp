/*
 * Splits a chat object into the list of member ids and the records looked up by id, with missing
 * fields read as empty.
 */
#include "protocol/messaging/ParticipantRecords.h"

#include "protocol/JsonNumbers.h"

#include <QJsonArray>

ParticipantRecords ParticipantRecords::read(const QJsonObject& chatObject)
{
    ParticipantRecords result;
    for (const QJsonValue& id : chatObject.value(QLatin1String("chat_participant_ids")).toArray())
        result.ids.append(JsonNumbers::u32(id));
    result.records = chatObject.value(QLatin1String("chat_participants")).toObject();
    return result;
}

QJsonObject ParticipantRecords::recordOf(quint32 id) const
{
    // User 42 is found under "42".
    return records.value(QString::number(id)).toObject();
}
