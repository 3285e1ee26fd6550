#include "core/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace {
// Qt's file `name` from the program's folder, else from Qt's own folder.
bool loadQt(QTranslator& translator, const QString& name, const QString& programFolder)
{
    return translator.load(name, programFolder + QStringLiteral("/translations"))
        || translator.load(name, QLibraryInfo::location(QLibraryInfo::TranslationsPath));
}
} // namespace

Translations::Translations(const QString& language, const QString& programFolder)
{
    m_translators[0].load(QStringLiteral(":/varno_") + language);
    loadQt(m_translators[1], QStringLiteral("qt_") + language, programFolder);
    loadQt(m_translators[2], QStringLiteral("qtbase_") + language, programFolder);
    for (QTranslator& translator : m_translators)
        if (!translator.isEmpty())
            QCoreApplication::installTranslator(&translator);
}
