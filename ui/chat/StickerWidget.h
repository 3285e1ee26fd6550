#pragma once

#include "model/StickerManager.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <atomic>

class QButtonGroup;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;

// The sticker picker of a conversation window: a scrollable grid of the
// stickers of one pack above a row of pack buttons closed by a settings
// button, under a header with the pack's title and a close button. Choosing a
// sticker hands its code out through smileClicked, remembers its pack in
// "settings.ini" and hides the panel; closing hands out an empty text. The
// panel rebuilds itself whenever the sticker manager announces its packs.
class StickerWidget : public QWidget
{
    Q_OBJECT
public:
    using Packs = StickerManager::Packs;

    // The manager may be null (no announcements; packs come through addStickerPacks).
    StickerWidget(StickerManager* manager, QWidget* parent);

    static bool iconMapReady() { return s_iconMapReady; }
    QLabel* titleLabel() const { return m_titleLabel; }
    QPushButton* closeButton() const { return m_closeButton; }
    QStackedWidget* pageStack() const { return m_pageStack; }
    QButtonGroup* packButtons() const { return m_packButtons; }
    // Columns of the sticker grid and of the pack row for a parent width; never 0.
    static int stickerColumns(int parentWidth);
    static int packColumns(int parentWidth);

signals:
    void smileClicked(QString text = QString());
    void showSettings(QPoint at);

public slots:
    void addStickerPacks(QHash<quint32, QSharedPointer<StickerManager::StickerPack>> map);
    static void iconMapInit() { s_iconMapReady = true; }
    void saveCurrentPack(uint packId);
    void loadCurrentPack();

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Pictures whose download failed are asked for again.
    void showEvent(QShowEvent* event) override;

private slots:
    void reshapeWidgets(QSize size);

private:
    void buildHeader(QLayout* main);
    void clearPacks();
    void addPack(const StickerManager::StickerPack& pack, int id);
    void addSettingsButton();
    void onPackButton(int id);
    int parentWidth() const;

    static inline std::atomic<bool> s_iconMapReady{false};

    QPointer<StickerManager> m_manager;
    QLabel* m_titleLabel = nullptr;
    QPushButton* m_closeButton = nullptr;
    QScrollArea* m_scrollArea = nullptr;
    QStackedWidget* m_pageStack = nullptr;
    QButtonGroup* m_packButtons = nullptr;
    QGridLayout* m_packBar = nullptr;
    QHash<int, QString> m_titlesByButton;
};
