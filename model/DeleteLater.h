#pragma once

#include <QObject>

// Deleter for QSharedPointer to model objects: the object is deleted by the
// event loop of the thread it lives in, whichever thread drops the last
// reference.
inline void deleteLaterDeleter(QObject* object)
{
    if (object)
        object->deleteLater();
}
