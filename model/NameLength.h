#pragma once

#include <QString>

// Names other users choose are shown at most this long: a name of many
// thousand characters would cost the conversation page, the contact list and
// every dialog minutes of layout. The own nickname field takes as many.
class NameLength
{
public:
    static constexpr int kMaxLength = 70;

    // The name, or its first kMaxLength characters and an ellipsis (never
    // half of a surrogate pair).
    static QString cut(const QString& name);
};
