#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

// The conversation windows that the lock hid: shown again at unlock,
// minimised ones minimised and the others without taking the focus. Windows
// that are gone by then are skipped.
class LockHiddenWindows
{
public:
    // Hides those of `windows` that are visible and remembers them.
    void hideAll(const QList<QWidget*>& windows);
    void showHidden();
    void forget() { m_hidden.clear(); }

private:
    struct Hidden
    {
        QPointer<QWidget> window;
        bool minimized = false;
    };

    QList<Hidden> m_hidden;
};
