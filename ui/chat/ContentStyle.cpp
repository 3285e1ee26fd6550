#include "ui/chat/ContentStyle.h"

#include <QFontInfo>

QString ContentStyle::drawnFamily(const QFont& font)
{
    // The page draws only the families fontconfig lists: Qt's generic names
    // ("Sans Serif", "Monospace") and families missing here would fall back
    // to the page's serif default. The face Qt draws the input box with is
    // one it lists.
    return font.family().isEmpty() ? QString() : QFontInfo(font).family();
}

QString ContentStyle::sheet(const QFont& font)
{
    QString css;
    const QString family = drawnFamily(font);
    if (!family.isEmpty())
        css += QStringLiteral("font-family:\"%1\";").arg(family);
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
