/*
 * Saves a window's geometry to an INI file and applies it again later. restore() uses only the
 * bytes that load() read, so load() must run first; save() doesn't refresh them.
 */
#include "ui/main/WindowStateStore.h"

#include <QDebug>
#include <QSettings>
#include <QWidget>

WindowStateStore::WindowStateStore(QString settingsPath)
    : m_settingsPath(std::move(settingsPath))
{
}

void WindowStateStore::save(const QWidget& window) const
{
    QSettings settings(m_settingsPath, QSettings::IniFormat);
    settings.setValue(QStringLiteral("mainWindowGeometry"), window.saveGeometry());
    settings.setValue(QStringLiteral("mainWindowSize"), window.size());
    settings.setValue(QStringLiteral("mainWindowPosition"), window.pos());
}

void WindowStateStore::load()
{
    QSettings settings(m_settingsPath, QSettings::IniFormat);
    // A missing key gives an empty array, which restore() reports as false, leaving the window
    // untouched.
    m_geometry = settings.value(QStringLiteral("mainWindowGeometry")).toByteArray();
}

bool WindowStateStore::restore(QWidget& window) const
{
    if (m_geometry.isEmpty())
        return false;
    const bool restored = window.restoreGeometry(m_geometry);
    qDebug() << "restore geomentry" << restored;
    return restored;
}
