#pragma once

#include <QDialog>
#include <QPointer>

class GlobalSettings;
class SoundBrowseWidget;

// The seven notification sounds: each on or off, built-in or a file of the
// user's. OK writes them to the in-memory settings; the file is saved later.
class ConfigureSoundsWidget : public QDialog
{
    Q_OBJECT
public:
    ConfigureSoundsWidget(GlobalSettings* settings, QWidget* parent = nullptr);

    enum { RowCount = 7 };
    SoundBrowseWidget* row(int index) const { return m_rows[index]; }

private slots:
    void saveSettings();

private:
    QPointer<GlobalSettings> m_settings;
    SoundBrowseWidget* m_rows[RowCount] = {};
};
