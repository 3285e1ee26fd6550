#pragma once

#include <QWidget>

#include <atomic>

// Start-up face of the sticker picker: the process-wide "packs are ready" flag.
class StickerWidget : public QWidget
{
    Q_OBJECT
public:
    explicit StickerWidget(QWidget* parent = nullptr) : QWidget(parent) {}
    static bool iconMapReady() { return s_iconMapReady; }

public slots:
    static void iconMapInit() { s_iconMapReady = true; }

private:
    static inline std::atomic<bool> s_iconMapReady{false};
};
