#pragma once

#include "model/StickerManager.h"

#include <QHash>
#include <QList>
#include <QSharedPointer>
#include <QWidget>

// Sticker pack configuration: which packs are installed, in which order.
class StickerConfigWidget : public QWidget
{
    Q_OBJECT
public:
    explicit StickerConfigWidget(QWidget* parent = nullptr);

signals:
    void changesAccepted(QList<quint32> ids);

public slots:
    void onStickersUpdated();
    void onStickersInit(QHash<quint32, QSharedPointer<StickerManager::StickerPack>> packs);
};
