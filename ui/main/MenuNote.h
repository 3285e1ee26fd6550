#pragma once

#include <QObject>
#include <QString>

class QAction;
class QMenu;

// A greyed line at the top of a menu, set apart from the entries below it,
// that says why some of them are off (a menu shows no tool tips by default;
// the menu is told to show those of its entries). Absent while it has
// nothing to say.
class MenuNote : public QObject
{
    Q_OBJECT
public:
    explicit MenuNote(QMenu* menu);

    // Empty: the note leaves the menu.
    void setText(const QString& text);
    QString text() const;

private:
    QMenu* m_menu;
    QAction* m_note;
    QAction* m_separator;
};
