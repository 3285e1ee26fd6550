/*
 * Gives the model a message store that lives in memory: the constructor binds it in ModelServices
 * and the destructor unbinds it. A test sets the canned answers first, runs the model code, then
 * reads the recorded calls. The binding is shared, so two stores alive at once would disturb each
 * other.
 */
#pragma once

#include "model/Message.h"
#include "model/MessageStore.h"
#include "model/ModelServices.h"

#include <QList>
#include <QObject>
#include <QVariantList>

// Stands in for the storage service: records the writes and answers the
// direct calls.
class FakeStore : public QObject, public MessageStore
{
    Q_OBJECT
public:
    FakeStore()
    {
        ModelServices::bindMessageStore(this);
    }
    ~FakeStore() override
    {
        ModelServices::bindMessageStore(nullptr);
    }

    QList<QVariantList> fileDataUpdates;
    QList<quint64> removedIds;
    QList<QVariantList> statusUpdates;
    NewMessage lastCreate;
    int creates = 0;
    bool failCreate = false;
    quint64 nextId = 1000;
    QSharedPointer<Message> lastMessage;
    QList<MsgGap> gaps;

    // The row is recorded and counted even when failCreate makes the call fail. The new message is
    // handed over as a raw pointer and not kept here, so the caller has to own it.
    Message* createNewMessage(const NewMessage& row) override
    {
        lastCreate = row;
        ++creates;
        if (failCreate)
            return nullptr;
        auto* m = new Message(++nextId);
        m->setChatId(uint(row.chatId));
        m->setServerId(row.serverId);
        m->setFromId(quint32(row.fromId));
        m->setStatus(Message::Status(row.status));
        m->setText(row.text);
        m->setSystem(row.system);
        m->setVerified(row.system || row.verified);
        return m;
    }
    // Shares the counter with createNewMessage; the first id given out is 1001.
    quint64 updateMessageId(quint64) override { return ++nextId; }
    QSharedPointer<Message> getLastMessage(quint32) override { return lastMessage; }
    QList<MsgGap> getGaps(quint32, quint64, quint64) override { return gaps; }

    void saveFileData(quint64 id, float progress, const QString& path, const QByteArray& lastiv, qint64 bytes,
                      const QString& error) override
    {
        fileDataUpdates << QVariantList{id, progress, path, lastiv, bytes, error};
    }
    void removeMessage(quint64 id) override { removedIds << id; }
    void saveStatus(quint64 id, Message::Status status) override { statusUpdates << QVariantList{id, int(status)}; }
};
