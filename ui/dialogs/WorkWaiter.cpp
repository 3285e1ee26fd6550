/*
 * Ties a modal box to the end of some work through a pending flag and a guarded pointer.
 */
#include "ui/dialogs/WorkWaiter.h"

#include "ui/dialogs/WaitingDialog.h"

void WorkWaiter::arm()
{
    m_pending = true;
}

void WorkWaiter::wait(const QString& text, QWidget* centre)
{
    if (!m_pending || m_dialog)
        return;
    WaitingDialog dialog(text);
    // x() and y() are screen coordinates only for a top-level `centre`.
    if (centre)
        dialog.move(centre->x() + (centre->width() - dialog.width()) / 2,
                    centre->y() + (centre->height() - dialog.height()) / 2);
    m_dialog = &dialog;
    // Runs a nested event loop, in which finish() can arrive.
    dialog.exec();
}

void WorkWaiter::finish()
{
    m_pending = false;
    if (m_dialog)
        m_dialog->close();
}
