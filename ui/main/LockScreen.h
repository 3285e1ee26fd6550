#pragma once

#include "ui/main/LockHiddenWindows.h"

class ChatWindowRegistry;
class MainMenu;
class PinWidget;
class QStackedWidget;
class QWidget;

// The PIN page in front of the main window while the account is locked or
// its PIN is asked for: every other window of the program is hidden (the
// conversation windows remembered, to come back at unlock), the account's
// menu actions are off, and the page keeps the focus.
class LockScreen
{
public:
    struct Parts
    {
        QWidget* window = nullptr;
        QStackedWidget* stack = nullptr;
        PinWidget* pin = nullptr;
        MainMenu* menu = nullptr;
        QWidget* createChat = nullptr;
        QWidget* devices = nullptr;
        QWidget* settings = nullptr;
        QWidget* stickerConfig = nullptr;
        ChatWindowRegistry* chatWindows = nullptr;
        // A window of its own (no parent): hidden with the others, and back at unlock.
        QWidget* historyProgress = nullptr;
    };

    LockScreen(const Parts& parts, int pinPage, int contactPage);

    // The PIN page in front, everything else hidden.
    void show();
    // The contact page back, with the windows the lock hid.
    void unlock();
    // Hides the conversation windows (remembered), the window's own windows and dialogs.
    void hideWindows();
    void showHidden() { m_hidden.showHidden(); }
    void forgetHidden() { m_hidden.forget(); }
    // The PIN page's input takes the focus and is enabled.
    void focusPin();

private:
    Parts m_parts;
    int m_pinPage;
    int m_contactPage;
    LockHiddenWindows m_hidden;
};
