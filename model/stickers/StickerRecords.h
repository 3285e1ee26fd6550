#pragma once

#include <QByteArray>
#include <QHash>
#include <QSharedPointer>
#include <QSize>
#include <QString>

// One sticker of a pack: where its image comes from and lies, its text code
// ("**<pack>-<sticker>**") and, once loaded, its PNG bytes.
struct Sticker
{
    uint packId = 0;
    uint stickerId = 0;
    QString url;
    QString path;
    QString text;
    QByteArray data;
    QSize size{250, 250};
};

// A sticker pack as the configuration describes it, with its title icon and
// its stickers by id.
struct StickerPack
{
    int order = 0;
    QString titleIconPath;
    QByteArray titleIcon;
    uint packId = 0;
    QString stickerIds;
    QHash<QString, QString> titles;
    bool enabled = false;
    bool isNew = false;
    QHash<uint, QSharedPointer<Sticker>> stickers;
};
