#pragma once

#include <QMetaType>
#include <QObject>
#include <QSharedPointer>

// Placeholder of the model object; its data and behaviour come with the model work.
class Device : public QObject
{
    Q_OBJECT
public:
    explicit Device(QObject* parent = nullptr) : QObject(parent) {}
};

Q_DECLARE_METATYPE(QSharedPointer<Device>)
