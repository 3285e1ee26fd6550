#pragma once

#include "core/Sound.h"

#include <QGroupBox>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// One notification event in the sound settings: on or off, the built-in sound
// or a WAV file of the user's, and a button that plays the choice.
class SoundBrowseWidget : public QGroupBox
{
    Q_OBJECT
public:
    explicit SoundBrowseWidget(QWidget* parent = nullptr);

    void setDefaultSoundPath(const QString& path) { defaultSoundPath = path; }
    void setSoundPath(const QString& path);
    QString soundPath() const;
    void setUseDefaultSound(bool useDefault);
    bool isDefaultSound() const;
    void setSoundEnabled(bool enabled);
    bool isSoundEnabled() const;
    // The file "Play" plays: the built-in sound or the chosen file.
    QString playedPath() const;
    // Why the chosen file cannot be a sound, as shown under it; empty when it can.
    QString errorText() const;

private slots:
    void browseSound();
    void playSound();

private:
    void showError(const QString& text);

    QString defaultSoundPath;
    QLabel* errorLabel;
    QLineEdit* soundPathEdit;
    QPushButton* browseButton;
    QPushButton* playButton;
    QCheckBox* enableCheckBox;
    QCheckBox* defaultSoundCheckBox;
    Sound previewSound;
};
