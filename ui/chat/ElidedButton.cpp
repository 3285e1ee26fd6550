/*
 * Shortens the button's text to the width its style leaves beside the icon. The cut is made anew
 * from m_fullText at each paint, so the text grows back when the button widens.
 */
#include "ui/chat/ElidedButton.h"

#include <QStyle>
#include <QStyleOptionButton>

ElidedButton::ElidedButton(QWidget* parent)
    : QPushButton(parent)
{
}

ElidedButton::ElidedButton(const QString& text, QWidget* parent)
    : QPushButton(parent)
{
    setText(text);
}

ElidedButton::ElidedButton(const QIcon& icon, const QString& text, QWidget* parent)
    : QPushButton(parent)
{
    setIcon(icon);
    setText(text);
}

void ElidedButton::setText(const QString& text)
{
    m_fullText = text;
    QPushButton::setText(text);
}

void ElidedButton::paintEvent(QPaintEvent* event)
{
    const QFontMetrics metrics(font());
    QPushButton::paintEvent(event);
    QStyleOptionButton option;
    initStyleOption(&option);
    const int iconWidth = icon().isNull() ? 0 : iconSize().width();
    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    const int available = contents.width() + 1 - iconWidth;
    // Set after the base has painted: a changed text causes another paint that shows it, and an
    // unchanged one ends the cycle.
    QPushButton::setText(metrics.elidedText(m_fullText, Qt::ElideRight, available));
}
