#pragma once

#include <QByteArray>
#include <QString>

class QWidget;

// Keeps the main window's place on the screen in the settings file: saved on
// quit and every few minutes, restored on the first activation.
class WindowStateStore
{
public:
    explicit WindowStateStore(QString settingsPath);

    void save(const QWidget& window) const;
    void load();
    // Restores the loaded geometry; false when there is none or it does not apply.
    bool restore(QWidget& window) const;

private:
    QString m_settingsPath;
    QByteArray m_geometry;
};
