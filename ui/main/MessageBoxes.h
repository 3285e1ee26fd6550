#pragma once

#include <QMessageBox>
#include <QString>

class QFont;
class QWidget;

// The one road of the program's message boxes. A window manager draws a
// box's title in its own bar, beside the frame's icon and buttons, and cuts
// what does not fit; Qt sizes a box for its title with a narrower guess. Every
// box the program shows is fitted here before it shows.
namespace MessageBoxes {

// The width a box needs for its title to show whole in a title bar: the title
// in a bold face of the title-bar font, and the frame's icon and buttons.
int titleWidth(const QString& title);

// Makes the box at least titleWidth() wide (never wider than its screen).
// Call it once the title is set, before the box shows.
void fitTitle(QMessageBox* box);

// The same for any dialog with a title (a message box goes to fitTitle):
// at least titleWidth() wide, never narrower than its layout needs. The
// application's window keeper (OnScreenWindows) calls it for every dialog
// just before it shows.
void fitDialogTitle(QWidget* dialog);

// A modal box, fitted to its title; the first accepting button is the
// default when none is named. `format`: Qt::PlainText for texts that carry
// names, file names or messages of other users. Returns the button clicked.
QMessageBox::StandardButton exec(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                                 QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                 QMessageBox::StandardButton defaultButton = QMessageBox::NoButton,
                                 Qt::TextFormat format = Qt::AutoText);

// For a request asked while a box was open: true when the account is still
// `online`; else an information box titled `title` says `refusal` (what was
// not done, and that Varno is offline), and false.
bool stillOnline(QWidget* parent, bool online, const QString& title, const QString& refusal);

} // namespace MessageBoxes
