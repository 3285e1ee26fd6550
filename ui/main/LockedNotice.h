#pragma once

#include <QString>

#include <functional>

class QWidget;

// What the history entries of the main menu say instead of doing their work
// while the program is locked behind its PIN code: its history is closed
// then, so nothing is exported, imported, synchronised or deleted.
class LockedNotice
{
public:
    enum class Work { Export, Import, Sync, DeleteAll };

    // The box's text for the work refused.
    static QString text(Work work);
    // While `locked` says so, a warning box over `parent` names the PIN code
    // and true is returned: the caller does nothing more.
    static bool refused(const std::function<bool()>& locked, Work work, QWidget* parent);
};
