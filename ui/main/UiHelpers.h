#pragma once

#include <QColor>
#include <QIcon>
#include <QMessageBox>
#include <QRect>
#include <QSize>
#include <QString>

class QDialog;
class QDialogButtonBox;
class QLabel;
class QWidget;

// Small helpers of the windows.
namespace UiHelpers {

// The same image as a pixmap, scaled for `devicePixelRatio`.
QPixmap scaledPixmap(const QString& path, const QSize& size, qreal devicePixelRatio);

// Paints the widget's style-sheet background (for QWidget subclasses).
void paintStyledBackground(QWidget* widget);

// The solid colour of a success (green) or failure (red) status text.
QColor statusColor(bool ok);

// Shows a status text in solid green (ok) or solid red.
void setStatusText(QLabel* label, const QString& text, bool ok);

// An Ok / Cancel button box wired to the dialog's accept() and reject().
QDialogButtonBox* okCancelButtons(QDialog* dialog);

// The rectangle moved the least to lie inside `area` (its top-left corner
// inside where it is larger).
QRect keptInside(QRect rect, const QRect& area);

// Shows the window (restored when minimized), activated and raised.
void bringToFront(QWidget* window);

// Shows the window in front (bringToFront), centred on `over`
// but whole on over's screen: a window larger than the screen is shrunk to
// nine tenths of it.
void showCentredOver(QWidget* window, const QWidget* over);

// A modal message box whose text shows as typed, never as markup: for texts
// that carry names, file names or messages of other users. Returns the
// button clicked.
QMessageBox::StandardButton plainMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                            const QString& text, QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// A text from other users as a button shows it: an ampersand stays an
// ampersand instead of marking a shortcut.
QString plainButtonText(QString text);

} // namespace UiHelpers
