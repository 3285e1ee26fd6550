#pragma once

#include <QFlags>

// What the main window knows of the connection, the account and its own
// life: which of these hold now, and which one-time steps are still ahead.
class MainWindowState
{
public:
    enum Flag {
        Connected = 0x1,
        SignedIn = 0x2,
        Locked = 0x4,
        // The PIN was entered while offline: the connection made to check it
        // ends once it is accepted.
        PinEnteredOffline = 0x8,
        // The device list was asked for since the last (re)connection.
        DeviceListRequested = 0x10,
        // The desktop session is ending: the window's state was saved already.
        SessionEnding = 0x20,
        // An account signed in on this window and not signed out since (it
        // may be offline now): its history is there to work on.
        AccountOpen = 0x200,
        // One-time steps still ahead.
        FirstActivation = 0x40,
        FirstConnection = 0x80,
    };
    Q_DECLARE_FLAGS(Flags, Flag)

    bool has(Flag flag) const { return m_flags.testFlag(flag); }
    void set(Flag flag, bool on = true) { m_flags.setFlag(flag, on); }
    void clear(Flag flag) { m_flags.setFlag(flag, false); }
    // Whether the flag was set; it is cleared either way.
    bool take(Flag flag)
    {
        const bool was = has(flag);
        clear(flag);
        return was;
    }
    bool isOnline() const { return has(Connected); }
    bool isSignedInOnline() const { return has(Connected) && has(SignedIn); }

private:
    Flags m_flags{FirstActivation | FirstConnection};
};

Q_DECLARE_OPERATORS_FOR_FLAGS(MainWindowState::Flags)
