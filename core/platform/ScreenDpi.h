#pragma once

// The screen's logical DPI, read before the application object exists:
// the X resource "Xft.dpi" when set, else the screen's physical size, else 96.
class ScreenDpi
{
public:
    struct Dpi { int x = 96; int y = 96; };
    static Dpi logicalDpi();
};
