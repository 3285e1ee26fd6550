#pragma once

#include <QByteArray>
#include <QTemporaryDir>

// A desktop with no program to open anything, while this object lives: PATH
// names only an empty folder of its own, so no launcher (xdg-open, a web
// browser) is found.
class NoLauncher
{
public:
    NoLauncher();
    ~NoLauncher();
    NoLauncher(const NoLauncher&) = delete;
    NoLauncher& operator=(const NoLauncher&) = delete;

    bool isReady() const { return m_ready; }

private:
    QTemporaryDir m_dir;
    QByteArray m_path;
    bool m_hadPath = false;
    bool m_ready = false;
};
