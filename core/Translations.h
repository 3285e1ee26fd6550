#pragma once

#include <QString>
#include <QTranslator>

// The program's own translation and Qt's (the standard buttons, the edit
// menus), installed for the life of the object. Qt's come from the program's
// folder ("translations/qt_<code>.qm", "qtbase_<code>.qm") where it has them,
// else from the system's Qt. Each translator removes itself when destroyed.
class Translations
{
public:
    Translations(const QString& language, const QString& programFolder);
    Translations(const Translations&) = delete;
    Translations& operator=(const Translations&) = delete;

private:
    QTranslator m_translators[3];
};
