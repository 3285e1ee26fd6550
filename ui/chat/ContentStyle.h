#pragma once

#include <QFont>
#include <QString>

// The user style sheet a conversation page gets for the chosen message font
// ("body {margin:0px; ...}").
class ContentStyle
{
public:
    static QString sheet(const QFont& font);
    // The installed family the page draws the font with: the face Qt
    // resolves the font's family to.
    static QString drawnFamily(const QFont& font);
};
