#include "core/platform/AutostartEntry.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// One argument of an Exec line: quoted, with the characters that are special
// inside quotes escaped, then the backslashes escaped once more for the
// string value of the key, and '%' doubled against field codes.
QString quotedArgument(const QString& argument)
{
    QString quoted;
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    quoted.replace(QLatin1String("%"), QLatin1String("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

QString AutostartEntry::filePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/autostart/varno.desktop");
}

QString AutostartEntry::entryText(const QString& program)
{
    for (const QChar c : program) {
        if (c.category() == QChar::Other_Control)
            return QString();
    }
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Varno\n"
                          "Comment=Start Varno minimised when you log in\n"
                          "Exec=%1 -m\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(quotedArgument(program));
}

QString AutostartEntry::apply(bool enabled, const QString& program)
{
    const QString path = filePath();
    if (!enabled) {
        if (QFileInfo::exists(path) && !QFile::remove(path))
            return tr("Cannot remove \"%1\".").arg(path);
        return QString();
    }
    const QString text = entryText(program);
    if (text.isEmpty())
        return tr("The program path \"%1\" cannot be started from an autostart entry.").arg(program);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return tr("Cannot create the folder of \"%1\".").arg(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        return tr("Cannot write \"%1\": %2").arg(path, file.errorString());
    return QString();
}

bool AutostartEntry::isPresent()
{
    return QFileInfo::exists(filePath());
}
