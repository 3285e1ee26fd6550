#pragma once

// Registers the built-in resources (style sheets, icons, sounds, pages,
// translations) that live in the static core library. Safe to call often.
class Resources
{
public:
    static void init();
};
