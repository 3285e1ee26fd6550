/*
 * Shows a text and turns down the user's ways of closing it, leaving close() from code as the way
 * out.
 */
#include "ui/dialogs/WaitingDialog.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

WaitingDialog::WaitingDialog(const QString& text, QWidget* parent)
    : QDialog(parent)
{
    // Without the customize hint the toolkit puts the close button back.
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
                   & ~(Qt::WindowContextHelpButtonHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(text, this), 0, Qt::AlignCenter);
    setFixedSize(400, 150);
}

void WaitingDialog::keyPressEvent(QKeyEvent* event)
{
    // QDialog would reject() on Escape, ending exec() while the work still runs.
    if (event->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(event);
}

void WaitingDialog::closeEvent(QCloseEvent* event)
{
    // Spontaneous events come from the window system; a close() call in the program is not
    // spontaneous and passes.
    if (event->spontaneous()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
