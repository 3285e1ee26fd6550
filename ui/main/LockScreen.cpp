/*
 * Switches the main window between the PIN page and the contact page. Hiding the other windows is
 * a separate call, hideWindows(), whose remembered conversation windows unlock() brings back.
 */
#include "ui/main/LockScreen.h"

#include "ui/chat/ChatWindow.h"
#include "ui/dialogs/PinWidget.h"
#include "ui/main/ChatWindowRegistry.h"
#include "ui/main/MainMenu.h"

#include <QStackedWidget>

LockScreen::LockScreen(const Parts& parts, int pinPage, int contactPage)
    : m_parts(parts), m_pinPage(pinPage), m_contactPage(contactPage)
{
}

void LockScreen::show()
{
    m_parts.menu->setAccountActionsEnabled(false);
    m_parts.createChat->hide();
    m_parts.devices->hide();
    m_parts.stack->setCurrentIndex(m_pinPage);
}

void LockScreen::unlock()
{
    m_parts.stack->setCurrentIndex(m_contactPage);
    m_parts.pin->enableInput();
    m_parts.menu->setAccountActionsEnabled(true);
    showHidden();
}

void LockScreen::hideWindows()
{
    QList<QWidget*> windows;
    for (ChatWindow* window : m_parts.chatWindows->windows())
        windows << window;
    if (m_parts.historyProgress)
        windows << m_parts.historyProgress;
    // Must come before the loop below: hideAll remembers only visible windows, so one already
    // hidden there would not return at unlock.
    m_hidden.hideAll(windows);
    for (QWidget* owner : {m_parts.window, m_parts.settings}) {
        for (QWidget* w : owner->findChildren<QWidget*>()) {
            // Plain child widgets stay as they are; hiding them would leave the main window's
            // pages empty after unlock.
            if (w->isWindow() || w->windowModality() != Qt::NonModal)
                w->hide();
        }
    }
    m_parts.stickerConfig->hide();
    m_parts.settings->hide();
}

void LockScreen::focusPin()
{
    m_parts.pin->activateWindow();
    m_parts.pin->enableInput();
    m_parts.pin->setFoucusToPin();
}
