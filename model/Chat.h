#pragma once

#include <QMetaType>
#include <QObject>
#include <QSharedPointer>

// Placeholder of the model object; its data and behaviour come with the model work.
class Chat : public QObject
{
    Q_OBJECT
public:
    explicit Chat(QObject* parent = nullptr) : QObject(parent) {}
};

Q_DECLARE_METATYPE(QSharedPointer<Chat>)
