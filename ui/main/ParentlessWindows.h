#pragma once

class DevicesWindow;
class HistoryProgressWidget;
class SettingsDialog;
class StickerConfigWidget;
class TrayPopupWidget;

// The main window's long-lived windows that have no parent widget: made
// together and destroyed together when their owner goes (the end of the
// process, or of a test's window).
class ParentlessWindows
{
public:
    ParentlessWindows();
    ~ParentlessWindows();
    ParentlessWindows(const ParentlessWindows&) = delete;
    ParentlessWindows& operator=(const ParentlessWindows&) = delete;

    SettingsDialog* const settings;
    TrayPopupWidget* const popups;
    HistoryProgressWidget* const historyProgress;
    DevicesWindow* const devices;
    StickerConfigWidget* const stickerConfig;
};
