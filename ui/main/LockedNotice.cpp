/*
 * Guards history work while the program is locked: refused() asks the given check, and if it says
 * locked, shows the text for that kind of work and returns true, which tells the caller to stop.
 */
#include "ui/main/LockedNotice.h"

#include "ui/main/MessageBoxes.h"

#include <QCoreApplication>
#include <QMessageBox>

QString LockedNotice::text(Work work)
{
    switch (work) {
    case Work::Export:
        return QCoreApplication::translate("MainWindow",
                                           "The program is locked. Unlock it with your PIN code to export the history.");
    case Work::Import:
        return QCoreApplication::translate("MainWindow",
                                           "The program is locked. Unlock it with your PIN code to import the history.");
    case Work::Sync:
        return QCoreApplication::translate("MainWindow",
                                           "The program is locked. Unlock it with your PIN code to sync the history.");
    case Work::DeleteAll:
        return QCoreApplication::translate(
            "MainWindow", "The program is locked. Unlock it with your PIN code to delete the local history.");
    }
    // Reached only by a value outside the enumerators; a new kind of work needs its own case or
    // its box comes up without text.
    return QString();
}

bool LockedNotice::refused(const std::function<bool()>& locked, Work work, QWidget* parent)
{
    // An unset check counts as unlocked, so the work goes on.
    if (!locked || !locked())
        return false;
    MessageBoxes::exec(parent, QMessageBox::Warning, QCoreApplication::translate("MainWindow", "Locked"), text(work),
                       QMessageBox::Ok);
    return true;
}
