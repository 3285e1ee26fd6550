/*
 * Keeps a disabled text action and a separator that enter and leave the menu together, so looking
 * for the note is enough.
 */
#include "ui/main/MenuNote.h"

#include <QAction>
#include <QMenu>

MenuNote::MenuNote(QMenu* menu)
    : QObject(menu)
    , m_menu(menu)
    , m_note(new QAction(this))
    , m_separator(new QAction(this))
{
    m_note->setObjectName(QStringLiteral("offlineNote"));
    m_note->setEnabled(false);
    m_separator->setSeparator(true);
    m_menu->setToolTipsVisible(true);
}

void MenuNote::setText(const QString& text)
{
    m_note->setText(text);
    if (text.isEmpty()) {
        m_menu->removeAction(m_note);
        m_menu->removeAction(m_separator);
    } else if (!m_menu->actions().contains(m_note)) {
        // Null for an empty menu, where insertAction appends; inserting both before the same
        // action puts the note above the separator.
        QAction* first = m_menu->actions().value(0);
        m_menu->insertAction(first, m_note);
        m_menu->insertAction(first, m_separator);
    }
}

QString MenuNote::text() const
{
    return m_note->text();
}
