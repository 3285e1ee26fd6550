#pragma once

#include <QString>
#include <QStringList>

// One call of a page function as a JavaScript statement: texts go between
// single quotes with every character escaped that could end the literal or the
// line; numbers and flags go in bare.
class ScriptCall
{
public:
    explicit ScriptCall(const QString& function);

    ScriptCall& text(const QString& value);
    ScriptCall& number(qint64 value);
    ScriptCall& flag(bool value);
    // "function(arg, arg);"
    QString statement() const;

    // The text as it may stand between single quotes: backslash, apostrophe,
    // CR, LF and the two line separators U+2028 and U+2029 escaped.
    static QString escape(const QString& text);

private:
    QString m_function;
    QStringList m_arguments;
};
