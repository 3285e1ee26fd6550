/*
 * Takes over drags, drops and file pastes on the widgets it is installed on and passes their data
 * on in one signal.
 */
#include "ui/chat/ChatDropFilter.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>

ChatDropFilter::ChatDropFilter(QObject* parent)
    : QObject(parent)
{
}

bool ChatDropFilter::isFilePaste(const QMimeData& data)
{
    return data.hasImage() || !data.data(QStringLiteral("text/uri-list")).isEmpty();
}

bool ChatDropFilter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // Accepting here is what lets the drop event follow later.
        drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        drop->acceptProposedAction();
        // The data belongs to the drag, or below to the clipboard, so receivers have to read it
        // during the signal and not keep the pointer.
        emit dropped(drop->mimeData(), drop->source() != nullptr);
        // The input box still ends its drag (its own drop takes nothing); the page gets none.
        return watched->objectName() != QLatin1String("qt_scrollarea_viewport");
    }
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Other keys, and pastes without files or a picture, go on to the widget.
        if (!key->matches(QKeySequence::Paste))
            return false;
        QClipboard* clipboard = QApplication::clipboard();
        const QMimeData* data = clipboard->mimeData();
        if (!data || !isFilePaste(*data))
            return false;
        emit dropped(data, clipboard->ownsClipboard());
        return true;
    }
    default:
        return false;
    }
}
