#pragma once

// The debug flood tool's switch: the "debug" option turns it on.
class Tester
{
public:
    static void init(bool enabled);
    static bool isEnabled();
};
