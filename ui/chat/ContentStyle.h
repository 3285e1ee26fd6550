#pragma once

#include <QFont>
#include <QString>

// The user style sheet a conversation page gets for the chosen message font
// ("body {margin:0px; ...}").
class ContentStyle
{
public:
    static QString sheet(const QFont& font);
};
