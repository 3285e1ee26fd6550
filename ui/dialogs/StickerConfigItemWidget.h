#pragma once

#include "model/StickerManager.h"

#include <QSharedPointer>
#include <QWidget>

class QPushButton;

// One sticker pack in the sticker configuration: move handle, title picture,
// title and sticker count, and a button that installs or removes the pack.
class StickerConfigItemWidget : public QWidget
{
    Q_OBJECT
public:
    StickerConfigItemWidget(QSharedPointer<StickerManager::StickerPack> pack, QWidget* parent = nullptr);

    bool isInstalled() const { return installed; }
    int getOrder() const { return order; }
    void setOrder(int value) { order = value; }
    uint getPackId() const { return packId; }
    QPushButton* moveHandle() const { return moveButton; }
    QPushButton* installToggle() const { return installButton; }

signals:
    void moveButtonPressed(uint id);
    void moveButtonReleased(uint id);

public slots:
    void changeInstalled();
    // Takes the pack's order and install state again (a missing pack changes nothing).
    void updatePackData(const QSharedPointer<StickerManager::StickerPack>& pack);

private slots:
    void onMoveButtonPressed();
    void onMoveButtonReleased();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void showInstallIcon();

    QPushButton* installButton;
    QPushButton* moveButton;
    bool installed = false;
    int order = 0;
    uint packId = 0;
};
