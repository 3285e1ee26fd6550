#pragma once

#include <QString>

#include <functional>
#include "tests/support/Waits.h"

// Loopback helpers for tests that talk to local servers and proxies.
class TestNet
{
public:
    // A TCP port on 127.0.0.1 that was free a moment ago.
    static quint16 freeLoopbackPort();
    // Waits until 127.0.0.1:port accepts a TCP connection.
    static bool waitForPort(quint16 port, int timeoutMs = TestWait::kEvent);
    // Processes events until the condition holds or the time is up.
    static bool waitUntil(const std::function<bool()>& condition, int timeoutMs = TestWait::kEvent);
    // Folder of the loopback servers' scripts (tests/server).
    static QString serverScriptDir();
};
