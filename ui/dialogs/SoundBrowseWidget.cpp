/*
 * Keeps one notification's sound choice in its child widgets: the getters read the controls back,
 * so there is no second copy that could drift from what the user sees. Ticking the default sound
 * greys out the path controls but leaves their text alone. Play takes the path from playedPath,
 * loads it into previewSound and starts it. Load errors and failures signalled later by
 * previewSound both end in showError.
 */
#include "ui/dialogs/SoundBrowseWidget.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

SoundBrowseWidget::SoundBrowseWidget(QWidget* parent)
    : QGroupBox(parent)
    , soundPathEdit(new QLineEdit(this))
    , browseButton(new QPushButton(QStringLiteral("..."), this))
    , playButton(new QPushButton(tr("Play"), this))
    , enableCheckBox(new QCheckBox(tr("Enable"), this))
    , defaultSoundCheckBox(new QCheckBox(tr("Default sound"), this))
{
    errorLabel = new QLabel(this);
    errorLabel->setObjectName(QStringLiteral("soundError"));
    // Plain text keeps a message with characters such as < from being read as markup.
    errorLabel->setTextFormat(Qt::PlainText);
    errorLabel->setWordWrap(true);
    errorLabel->setStyleSheet(QStringLiteral("color: #c00000;"));
    // Without an explicit hide the empty label would appear together with its parent.
    errorLabel->hide();
    auto* upper = new QHBoxLayout;
    upper->setContentsMargins(0, 0, 0, 0);
    upper->setSpacing(5);
    upper->addWidget(playButton);
    upper->addWidget(enableCheckBox);
    upper->addWidget(defaultSoundCheckBox);
    auto* lower = new QHBoxLayout;
    lower->setContentsMargins(0, 0, 0, 0);
    lower->setSpacing(0);
    lower->addWidget(soundPathEdit, 5);
    lower->addWidget(browseButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(upper);
    layout->addLayout(lower);
    layout->addWidget(errorLabel);

    connect(playButton, &QPushButton::clicked, this, &SoundBrowseWidget::playSound);
    connect(browseButton, &QPushButton::clicked, this, &SoundBrowseWidget::browseSound);
    // setChecked() does not emit clicked, which is why setUseDefaultSound sets the enabled states
    // itself.
    connect(defaultSoundCheckBox, &QCheckBox::clicked, this, [this](bool checked) {
        soundPathEdit->setEnabled(!checked);
        browseButton->setEnabled(!checked);
        showError(QString());
    });
    connect(soundPathEdit, &QLineEdit::textEdited, this, [this] { showError(QString()); });
    connect(&previewSound, &Sound::failed, this, &SoundBrowseWidget::showError);
}

void SoundBrowseWidget::setSoundPath(const QString& path)
{
    soundPathEdit->setText(path);
}

QString SoundBrowseWidget::soundPath() const
{
    return soundPathEdit->text();
}

void SoundBrowseWidget::setUseDefaultSound(bool useDefault)
{
    defaultSoundCheckBox->setChecked(useDefault);
    soundPathEdit->setEnabled(!useDefault);
    browseButton->setEnabled(!useDefault);
}

bool SoundBrowseWidget::isDefaultSound() const
{
    return defaultSoundCheckBox->isChecked();
}

void SoundBrowseWidget::setSoundEnabled(bool enabled)
{
    enableCheckBox->setChecked(enabled);
}

bool SoundBrowseWidget::isSoundEnabled() const
{
    return enableCheckBox->isChecked();
}

// While the default is ticked, a path entered earlier is passed over here but still returned by
// soundPath().
QString SoundBrowseWidget::playedPath() const
{
    return isDefaultSound() ? defaultSoundPath : soundPath();
}

void SoundBrowseWidget::browseSound()
{
    const QString path =
        QFileDialog::getOpenFileName(this, tr("Select sound"),
                                     QStandardPaths::writableLocation(QStandardPaths::HomeLocation),
                                     tr("Audio Files (*.wav)"));
    // A cancelled file dialog returns an empty string; the path entered before then stays.
    if (!path.isEmpty())
        soundPathEdit->setText(path);
}

QString SoundBrowseWidget::errorText() const
{
    // isHidden() rather than !isVisible(): a child of a window that is not shown counts as not
    // visible, and its message would be reported as empty.
    return errorLabel->isHidden() ? QString() : errorLabel->text();
}

void SoundBrowseWidget::showError(const QString& text)
{
    errorLabel->setText(text);
    errorLabel->setVisible(!text.isEmpty());
}

void SoundBrowseWidget::playSound()
{
    // Only a regular file of a few MB is read, on a worker thread: a device
    // or a huge file typed here is refused with the reason.
    if (!previewSound.loadFile(playedPath())) {
        showError(previewSound.errorString());
        return;
    }
    // Cleared before play(), so that a failure signalled while it starts is not wiped from the
    // label.
    showError(QString());
    previewSound.play();
}
