/*
 * Remembers the visible windows it hides, and whether each was minimised, so that they can be
 * brought back once.
 */
#include "ui/main/LockHiddenWindows.h"

void LockHiddenWindows::hideAll(const QList<QWidget*>& windows)
{
    for (QWidget* w : windows) {
        if (!w || !w->isVisible())
            continue;
        m_hidden.append({w, w->isMinimized()});
        w->hide();
    }
}

void LockHiddenWindows::showHidden()
{
    // The list is emptied first, so a second call shows nothing again.
    const QList<Hidden> hidden = m_hidden;
    m_hidden.clear();
    for (const Hidden& h : hidden) {
        if (!h.window)
            continue;
        if (h.minimized) {
            h.window->showMinimized();
            continue;
        }
        // The attribute is set just for this show() and then put back.
        const bool quiet = h.window->testAttribute(Qt::WA_ShowWithoutActivating);
        h.window->setAttribute(Qt::WA_ShowWithoutActivating, true);
        h.window->show();
        h.window->setAttribute(Qt::WA_ShowWithoutActivating, quiet);
    }
}
