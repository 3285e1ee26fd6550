#include "ui/dialogs/StickerConfigWidget.h"

StickerConfigWidget::StickerConfigWidget(QWidget* parent)
    : QWidget(parent)
{
    setWindowTitle(tr("Stickers"));
}

void StickerConfigWidget::onStickersUpdated() {}
void StickerConfigWidget::onStickersInit(QHash<quint32, QSharedPointer<StickerManager::StickerPack>>) {}
