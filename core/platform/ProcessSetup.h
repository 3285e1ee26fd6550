#pragma once

// Process-wide set-up that the desktop system offers elsewhere but Linux does
// not need: no critical-error dialogs exist and DPI awareness is Qt's own.
class ProcessSetup
{
public:
    static void disableCriticalErrorDialogs() {}
    static void makeDpiAware() {}
};
