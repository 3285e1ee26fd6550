#pragma once

#include <QByteArray>

#include <functional>

// How a bug report reaches the debug log kept by storage: read the lines
// (oldest first, each ending in "\n"), and clear them once they are sent on.
struct DebugLogAccess
{
    std::function<QByteArray()> read;
    std::function<void()> clear;
};
