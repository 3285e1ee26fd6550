/*
 * Formats each argument as it is added and joins them in call order: "f" with text "it's", number
 * 5 and flag true gives f('it\'s', 5, true); where the function name goes in exactly as given.
 */
#include "ui/chat/ScriptCall.h"

ScriptCall::ScriptCall(const QString& function)
    : m_function(function)
{
}

ScriptCall& ScriptCall::text(const QString& value)
{
    m_arguments << QLatin1Char('\'') + escape(value) + QLatin1Char('\'');
    return *this;
}

ScriptCall& ScriptCall::number(qint64 value)
{
    m_arguments << QString::number(value);
    return *this;
}

ScriptCall& ScriptCall::flag(bool value)
{
    m_arguments << QString::fromLatin1(value ? "true" : "false");
    return *this;
}

QString ScriptCall::statement() const
{
    return m_function + QLatin1Char('(') + m_arguments.join(QStringLiteral(", ")) + QStringLiteral(");");
}

// Works in one pass over the input, so the backslashes it adds are not escaped again.
QString ScriptCall::escape(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\'': out += QLatin1String("\\'"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\n': out += QLatin1String("\\n"); break;
        // JavaScript engines before ES2019 treat these two separators as line ends inside a string
        // literal.
        case 0x2028: out += QLatin1String("\\u2028"); break;
        case 0x2029: out += QLatin1String("\\u2029"); break;
        default: out += c;
        }
    }
    return out;
}
