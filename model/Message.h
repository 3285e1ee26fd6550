#pragma once

#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QSharedPointer>

// Placeholder of the message model; its data and behaviour come with the model work.
class Message : public QObject
{
    Q_OBJECT
public:
    enum Status { Deleted = -10, Error = -1, Uploading = 1, Sending = 2, Sent = 3, Delivered = 4, Read = 5 };
    Q_ENUM(Status)

    explicit Message(QObject* parent = nullptr) : QObject(parent) {}
};

Q_DECLARE_METATYPE(QSharedPointer<Message>)
