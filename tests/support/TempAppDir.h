#pragma once

#include <QString>
#include <QTemporaryDir>

// A temporary program folder: sets appDir to it for the test's lifetime and
// keeps the per-user data-protection key inside it, away from the real one.
class TempAppDir
{
public:
    TempAppDir();
    ~TempAppDir();
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }
    bool isValid() const { return m_dir.isValid(); }

    // Writes (replaces) a file in the folder; false when it cannot.
    bool writeFile(const QString& name, const QByteArray& content) const;
    QByteArray readFile(const QString& name) const;

    // Copies the program binary into the folder; returns its path.
    QString installBinary() const;

private:
    QTemporaryDir m_dir;
    QString m_previousAppDir;
};
