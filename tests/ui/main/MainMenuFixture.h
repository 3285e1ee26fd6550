#pragma once

#include "ui/dialogs/HistoryProgressWidget.h"
#include "ui/dialogs/PinWidget.h"
#include "ui/dialogs/ProxySettingsWindow.h"
#include "ui/dialogs/SettingsDialog.h"
#include "ui/dialogs/StickerConfigWidget.h"
#include "ui/main/MainMenuActions.h"

#include <QPushButton>
#include <QWidget>

// The windows the main menu's actions show, with a stand-in main window at
// 100,80 (210 by 600), signed in and not locked unless a test says so.
struct MainMenuFixture
{
    QWidget main;
    SettingsDialog settings;
    ProxySettingsWindow proxy;
    StickerConfigWidget stickers;
    HistoryProgressWidget progress;
    QPushButton update;
    PinWidget pin;
    bool signedIn = true;
    bool pinShown = false;
    MainMenuActions actions{{&main, &settings, &proxy, &stickers, &progress, &update, &pin},
                            [this] { return signedIn; }, [this] { return pinShown; }};
    MainMenuFixture()
    {
        main.setGeometry(100, 80, 210, 600);
        update.hide();
    }
};
