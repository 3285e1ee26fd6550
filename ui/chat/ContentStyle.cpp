#include "ui/chat/ContentStyle.h"

QString ContentStyle::sheet(const QFont& font)
{
    QString css;
    if (!font.family().isEmpty())
        css += QStringLiteral("font-family:\"%1\";").arg(font.family());
    if (font.pixelSize() >= 2)
        css += QStringLiteral("font-size:%1px;").arg(font.pixelSize());
    if (font.weight() > 57)
        css += QStringLiteral("font-weight: bold;");
    if (font.style() == QFont::StyleItalic)
        css += QStringLiteral("font-style: italic;");
    if (font.style() == QFont::StyleOblique)
        css += QStringLiteral("font-style: oblique;");
    if (font.strikeOut() || font.underline() || font.overline())
        css += QStringLiteral("text-decoration: %0%1%2;")
                   .arg(font.strikeOut() ? QStringLiteral("line-through ") : QString(),
                        font.underline() ? QStringLiteral("underline ") : QString(),
                        font.overline() ? QStringLiteral("overline ") : QString());
    return QStringLiteral("body {margin:0px; %1}\n").arg(css);
}
