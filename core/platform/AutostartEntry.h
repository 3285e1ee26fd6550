#pragma once

#include <QCoreApplication>
#include <QString>

// The desktop's "start with the session" switch: an XDG autostart entry
// ("<config home>/autostart/varno.desktop") that runs the program minimised.
class AutostartEntry
{
    Q_DECLARE_TR_FUNCTIONS(AutostartEntry)

public:
    // The entry file under the user's configuration folder (XDG_CONFIG_HOME,
    // or ~/.config).
    static QString filePath();
    // The text of an entry starting `program` with "-m"; empty when the path
    // cannot be written into an Exec line (a line break or a control character).
    static QString entryText(const QString& program);

    // Writes or removes the entry; an empty result means done, otherwise the
    // text says what went wrong. Removing a missing entry succeeds.
    static QString apply(bool enabled, const QString& program);
    static bool isPresent();
};
