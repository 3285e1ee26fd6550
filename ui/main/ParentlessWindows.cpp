/*
 * Creates five windows without a Qt parent, so no parent deletes them and the destructor has to. A
 * window added to the class needs its own delete there.
 */
#include "ui/main/ParentlessWindows.h"

#include "core/platform/DesktopCompositor.h"
#include "ui/dialogs/DevicesWindow.h"
#include "ui/dialogs/HistoryProgressWidget.h"
#include "ui/dialogs/SettingsDialog.h"
#include "ui/dialogs/StickerConfigWidget.h"
#include "ui/main/TrayPopupWidget.h"

// The compositor is asked once, while the popup stack is made.
ParentlessWindows::ParentlessWindows()
    : settings(new SettingsDialog)
    , popups(new TrayPopupWidget(nullptr, DesktopCompositor::createDefault()->running()))
    , historyProgress(new HistoryProgressWidget)
    , devices(new DevicesWindow)
    , stickerConfig(new StickerConfigWidget)
{
    stickerConfig->hide();
}

ParentlessWindows::~ParentlessWindows()
{
    delete settings;
    delete popups;
    delete devices;
    delete stickerConfig;
    delete historyProgress;
}
