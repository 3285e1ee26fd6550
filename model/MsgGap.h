#pragma once

#include <QList>
#include <QMetaType>
#include <QtGlobal>

// A closed range of server message ids of one chat that is missing locally.
struct MsgGap
{
    quint64 startId = 0;
    quint64 endId = 0;
};

Q_DECLARE_METATYPE(MsgGap)
Q_DECLARE_METATYPE(QList<MsgGap>)
