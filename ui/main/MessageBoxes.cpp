#include "ui/main/MessageBoxes.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLayout>
#include <QPushButton>
#include <QScreen>

namespace {
// A title bar's icon and its minimize, maximize and close buttons, with their
// paddings and the frame's borders.
constexpr int kFrameAllowance = 130;
} // namespace

int MessageBoxes::titleWidth(const QString& title)
{
    // The font Qt itself names for title bars, bold as window managers draw titles.
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(title) + kFrameAllowance;
}

void MessageBoxes::fitTitle(QMessageBox* box)
{
    // The box sets its own fixed size from its layout whenever it shows or
    // its content changes: the row of buttons, which spans the box, carries
    // the width into that reckoning.
    auto* buttons = box->findChild<QDialogButtonBox*>();
    if (!buttons || box->windowTitle().isEmpty())
        return;
    int width = titleWidth(box->windowTitle());
    const QWidget* parent = box->parentWidget();
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        width = qMin(width, screen->availableGeometry().width());
    const QMargins margins = box->layout() ? box->layout()->contentsMargins() : QMargins();
    buttons->setMinimumWidth(qMax(0, width - margins.left() - margins.right()));
}

void MessageBoxes::fitDialogTitle(QWidget* dialog)
{
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        fitTitle(box);
        return;
    }
    if (!dialog->isWindow() || dialog->windowTitle().isEmpty())
        return;
    int width = titleWidth(dialog->windowTitle());
    if (const QScreen* screen = dialog->screen())
        width = qMin(width, screen->availableGeometry().width());
    if (dialog->minimumWidth() >= width)
        return;
    // An explicit minimum replaces the one the layout gives a window.
    if (const QLayout* layout = dialog->layout())
        width = qMax(width, layout->totalMinimumSize().width());
    if (dialog->maximumWidth() < width)
        dialog->setMaximumWidth(width);
    dialog->setMinimumWidth(width);
}

QMessageBox::StandardButton MessageBoxes::exec(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                               const QString& text, QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton defaultButton, Qt::TextFormat format)
{
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
    box.setTextFormat(format);
    auto* row = box.findChild<QDialogButtonBox*>();
    for (uint mask = QMessageBox::FirstButton; mask <= QMessageBox::LastButton; mask <<= 1) {
        if (!(buttons & mask))
            continue;
        QPushButton* button = box.addButton(QMessageBox::StandardButton(mask));
        if (box.defaultButton())
            continue;
        const bool named = defaultButton != QMessageBox::NoButton && mask == uint(defaultButton);
        const bool firstAccepting =
            defaultButton == QMessageBox::NoButton && row && row->buttonRole(button) == QDialogButtonBox::AcceptRole;
        if (named || firstAccepting)
            box.setDefaultButton(button);
    }
    fitTitle(&box);
    if (box.exec() == -1)
        return QMessageBox::Cancel;
    return box.standardButton(box.clickedButton());
}

bool MessageBoxes::stillOnline(QWidget* parent, bool online, const QString& title, const QString& refusal)
{
    if (!online)
        exec(parent, QMessageBox::Information, title, refusal);
    return online;
}
