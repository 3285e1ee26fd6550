/*
 * Makes the listed types known to Qt's meta-type system, which has to copy arguments by type to
 * deliver a queued call in another thread. This must run before the first such call, because Qt
 * drops a queued call whose argument type it does not know.
 */
#include "app/MetaTypes.h"

#include "model/Chat.h"
#include "model/ChatWindowInfo.h"
#include "model/Device.h"
#include "model/HistoryRequest.h"
#include "model/Message.h"
#include "model/MessageData.h"
#include "model/StickerManager.h"
#include "model/User.h"
#include "ui/main/TrayWidget.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QSharedPointer>
#include <QWeakPointer>

#include <cstddef>

void MetaTypes::registerAll()
{
    qRegisterMetaType<QList<qint64>>("QList<qint64>");
    qRegisterMetaType<short>("short int");
    qRegisterMetaType<std::size_t>("size_t");
    // Queueing copies only the pointer, so the memory must stay valid until the receiver has run.
    qRegisterMetaType<char*>("char*");
    qRegisterMetaType<ChatWindowInfo>("ChatWindowInfo");
    // The shared pointers are copied, not the users: sender and receiver work on the same objects.
    qRegisterMetaType<QList<QSharedPointer<User>>>("QList<QSharedPointer<User>>");
    qRegisterMetaType<QList<QSharedPointer<Chat>>>("QList<QSharedPointer<Chat>>");
    qRegisterMetaType<QSharedPointer<Message>>();
    qRegisterMetaType<TrayWidget*>();
    // Written without a space after the comma, as Qt normalizes signal signatures.
    qRegisterMetaType<QMap<quint64, Message::Status>>("QMap<quint64,Message::Status>");
    qRegisterMetaType<HistoryRequest>("HistoryRequest");
    qRegisterMetaType<QList<QSharedPointer<Message>>>("QList<QSharedPointer<Message>>");
    qRegisterMetaType<QList<quint64>>("QList<quint64>");
    qRegisterMetaType<QList<quint32>>("QList<quint32>");
    qRegisterMetaType<QList<QSharedPointer<Device>>>("QList<QSharedPointer<Device>>");
    qRegisterMetaType<QSharedPointer<Device>>("QSharedPointer<Device>");
    qRegisterMetaType<QSharedPointer<QByteArray>>("QSharedPointer<QByteArray>");
    qRegisterMetaType<QHash<quint32, QSharedPointer<StickerManager::StickerPack>>>();
    qRegisterMetaType<QSharedPointer<StickerManager::Sticker>>();
    qRegisterMetaType<QSharedPointer<StickerManager::StickerPack>>();
    qRegisterMetaType<MessageData>("MessageData");
    // Weak pointers do not keep the users alive in the queue, so the receiver must check each one.
    qRegisterMetaType<QHash<quint32, QWeakPointer<User>>>("QHash<quint32,QWeakPointer<User>>");
    qRegisterMetaType<Message::Status>("Message::Status");
}
