#pragma once

#include "core/Singleton.h"

#include <QHash>
#include <QMetaType>
#include <QObject>
#include <QSharedPointer>
#include <QStringList>

// Placeholder of the sticker service: the packs and their images come later.
class StickerManager : public QObject, public Singleton<StickerManager>
{
    Q_OBJECT
public:
    struct StickerPack
    {
        quint32 id = 0;
        bool enabled = false;
    };

    explicit StickerManager(QObject* parent = nullptr) : QObject(parent) {}

signals:
    void initFinished(QHash<quint32, QSharedPointer<StickerManager::StickerPack>> packs);
};

Q_DECLARE_METATYPE(QSharedPointer<StickerManager::StickerPack>)
