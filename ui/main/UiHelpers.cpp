/*
 * Free functions shared by the windows for images, status labels, message boxes, button text and
 * window placement. They keep no state of their own. Placement builds up in steps: showCentredOver
 * first shows the window through bringToFront, then measures it, and finally corrects the position
 * with keptInside.
 */
#include "ui/main/UiHelpers.h"

#include "ui/main/MessageBoxes.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QRandomGenerator>
#include <QPainter>
#include <QScreen>
#include <QStyleOption>
#include <QWidget>

namespace UiHelpers {

// A size of 24x24 at ratio 2 gives up to 48x48 real pixels that still lay out as 24x24. The aspect
// ratio is kept, so a 100x50 image becomes 48x24 pixels. An image that can't be loaded comes back
// as a null pixmap.
QPixmap scaledPixmap(const QString& path, const QSize& size, qreal devicePixelRatio)
{
    QPixmap pixmap(path);
    if (pixmap.isNull())
        return pixmap;
    pixmap = pixmap.scaled(size * devicePixelRatio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

// Call it from the widget's paintEvent, since it opens a QPainter on the widget.
void paintStyledBackground(QWidget* widget)
{
    QStyleOption option;
    option.initFrom(widget);
    QPainter painter(widget);
    widget->style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, widget);
}

QColor statusColor(bool ok)
{
    // Light shades of green and red: readable (contrast 4.5:1 at least) on
    // the dark backdrop the style sheets give a status label.
    return ok ? QColor(0x6e, 0xe7, 0x87) : QColor(0xff, 0x8a, 0x80);
}

QMessageBox::StandardButton plainMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                            const QString& text, QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    MessageBoxes::fitTitle(&box);
    return QMessageBox::StandardButton(box.exec());
}

void setStatusText(QLabel* label, const QString& text, bool ok)
{
    // Status texts come from the network (server, proxy): never markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    QPalette palette = label->palette();
    palette.setBrush(QPalette::All, label->foregroundRole(), QBrush(statusColor(ok)));
    label->setPalette(palette);
}

// The dialog is the parent and deletes the box; the caller still has to place it in a layout.
QDialogButtonBox* okCancelButtons(QDialog* dialog)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

// Right and bottom are corrected first so that left and top win. With an area spanning 0 to 99, a
// 120 wide rectangle at 50 moves to -20, then back to 0.
QRect keptInside(QRect rect, const QRect& area)
{
    if (rect.right() > area.right())
        rect.moveRight(area.right());
    if (rect.bottom() > area.bottom())
        rect.moveBottom(area.bottom());
    if (rect.left() < area.left())
        rect.moveLeft(area.left());
    if (rect.top() < area.top())
        rect.moveTop(area.top());
    return rect;
}

QString plainButtonText(QString text)
{
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

} // namespace UiHelpers

void UiHelpers::bringToFront(QWidget* window)
{
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->activateWindow();
    window->raise();
}

void UiHelpers::showCentredOver(QWidget* window, const QWidget* over)
{
    // Shown before measuring, because the window system's frame is generally not part of
    // frameGeometry() until then.
    bringToFront(window);
    const QScreen* onScreen = over->screen();
    if (onScreen) {
        const QSize room = onScreen->availableGeometry().size();
        if (window->frameGeometry().width() > room.width() || window->frameGeometry().height() > room.height()) {
            const QSize frame = window->frameGeometry().size() - window->size();
            // resize() excludes the frame, so it is subtracted: a 1000x800 room with a 10x40 frame
            // allows 890x680. A side already below its limit keeps its length.
            window->resize(window->size().boundedTo(room * 9 / 10 - frame));
        }
    }
    QRect target(QPoint(), window->frameGeometry().size());
    target.moveCenter(over->frameGeometry().center());
    if (onScreen)
        target = UiHelpers::keptInside(target, onScreen->availableGeometry());
    window->move(target.topLeft());
}
