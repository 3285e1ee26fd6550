#pragma once

#include "model/StickerManager.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QPoint>
#include <QSharedPointer>

#include <functional>

class QPushButton;
class QVBoxLayout;
class StickerConfigItemWidget;

// Which sticker packs are installed and in which order: one row per pack,
// reordered by dragging a row's handle, confirmed with DONE. The installation
// changes only once the server has confirmed the selection. A frameless,
// resizable window moved by dragging its background.
class StickerConfigWidget : public QDialog
{
    Q_OBJECT
public:
    using PackSource = std::function<QSharedPointer<StickerManager::StickerPack>(uint)>;

    explicit StickerConfigWidget(QWidget* parent = nullptr);

    // Where the rows read their packs again after a change (not set: nowhere).
    void setPackSource(PackSource source) { m_packSource = std::move(source); }
    // The rows from top to bottom.
    QList<StickerConfigItemWidget*> rows() const;
    void swapRows(uint target, uint moving);
    // Empty: the selection can reach the server. Else DONE is off and shows
    // the note as its tooltip (the server would never hear of it).
    void setOfflineNote(const QString& note);

signals:
    void changesAccepted(QList<quint32> ids);

public slots:
    void onStickersInit(QHash<quint32, QSharedPointer<StickerManager::StickerPack>> map);
    void onStickersUpdated();
    void resort();

private slots:
    void onMoveButtonPressed(uint id);
    void onMoveButtonReleased(uint id);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QWidget* buildFooter();
    QWidget* buildHeader();
    int indexOf(uint packId) const;

    PackSource m_packSource;
    QPushButton* doneButton = nullptr;
    QString offlineNote;
    QVBoxLayout* rowsLayout = nullptr;
    bool built = false;
    bool windowMoving = false;
    QPoint dragOffset;
    bool rowMoving = false;
    uint movingPackId = 0;
};
