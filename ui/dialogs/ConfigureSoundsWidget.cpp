/*
 * Shows one row per notification sound and writes the rows back to the settings on OK. A table
 * ties each row to its title, its built-in file and the four GlobalSettings methods that read and
 * write its path and switch, so the constructor and saveSettings() are plain loops over the same
 * index. An empty stored path stands for the built-in sound, both when reading and when writing.
 * Cancel leaves the settings untouched, because the rows are copied back only in saveSettings().
 */
#include "ui/dialogs/ConfigureSoundsWidget.h"

#include "core/GlobalSettings.h"
#include "ui/dialogs/SoundBrowseWidget.h"

#include <QDialogButtonBox>
#include <QVBoxLayout>

namespace {

// The accessors are pointers to members, called on the settings object as
// (m_settings->*event.path)().
struct SoundEvent
{
    const char* title;
    const char* builtIn;
    QString (GlobalSettings::*path)() const;
    void (GlobalSettings::*setPath)(const QString&);
    bool (GlobalSettings::*enabled)() const;
    void (GlobalSettings::*setEnabled)(bool);
};

// The position in this table is the row number on screen, the index into m_rows and the number
// used in kPathOrder. Adding a sound means raising RowCount and extending both arrays: an entry
// left out would be filled with null pointers, which the loops call. The translation context has
// to stay the class name, since tr() looks the titles up under it.
const SoundEvent kEvents[ConfigureSoundsWidget::RowCount] = {
    {QT_TRANSLATE_NOOP("ConfigureSoundsWidget", "Received a message"), ":/sounds/message_received.wav",
     &GlobalSettings::receiveMsgSound, &GlobalSettings::setReceiveMsgSound, &GlobalSettings::fReceiveMsgSound,
     &GlobalSettings::setFReceiveMsgSound},
    {QT_TRANSLATE_NOOP("ConfigureSoundsWidget", "Received a group chat message"), ":/sounds/message_received.wav",
     &GlobalSettings::receiveGroupMsgSound, &GlobalSettings::setReceiveGroupMsgSound,
     &GlobalSettings::fReceiveGroupMsgSound, &GlobalSettings::setFReceiveGroupMsgSound},
    {QT_TRANSLATE_NOOP("ConfigureSoundsWidget", "Sent a message"), ":/sounds/message_sent.wav",
     &GlobalSettings::sentMsgSound, &GlobalSettings::setSentMsgSound, &GlobalSettings::fSentMsgSound,
     &GlobalSettings::setFSentMsgSound},
    {QT_TRANSLATE_NOOP("ConfigureSoundsWidget", "Incoming file"), ":/sounds/file_incoming.wav",
     &GlobalSettings::fileIncomingSound, &GlobalSettings::setFileIncomingSound, &GlobalSettings::fFileIncomingSound,
     &GlobalSettings::setFFileIncomingSound},
    {QT_TRANSLATE_NOOP("ConfigureSoundsWidget", "File transfer has completed"), ":/sounds/file_complete.wav",
     &GlobalSettings::fileCompleteSound, &GlobalSettings::setFileCompleteSound, &GlobalSettings::fFileCompleteSound,
     &GlobalSettings::setFFileCompleteSound},
    {QT_TRANSLATE_NOOP("ConfigureSoundsWidget", "New request from a user"), ":/sounds/user_added.wav",
     &GlobalSettings::userAddedSound, &GlobalSettings::setUserAddedSound, &GlobalSettings::fUserAddedSound,
     &GlobalSettings::setFUserAddedSound},
    {QT_TRANSLATE_NOOP("ConfigureSoundsWidget", "Startup"), ":/sounds/welcome.wav", &GlobalSettings::welcomeSound,
     &GlobalSettings::setWelcomeSound, &GlobalSettings::fWelcomeSound, &GlobalSettings::setFWelcomeSound},
};

// Paths are stored in this order; the group-message path (row 2) goes last.
constexpr int kPathOrder[ConfigureSoundsWidget::RowCount] = {0, 2, 3, 4, 5, 6, 1};

} // namespace

// Without settings the dialog still opens, with every row switched off and on its built-in sound,
// and OK then stores nothing.
ConfigureSoundsWidget::ConfigureSoundsWidget(GlobalSettings* settings, QWidget* parent)
    : QDialog(parent)
    , m_settings(settings)
{
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    for (int i = 0; i < RowCount; ++i) {
        const SoundEvent& event = kEvents[i];
        auto* row = new SoundBrowseWidget;
        row->setTitle(tr(event.title));
        row->setDefaultSoundPath(QString::fromLatin1(event.builtIn));
        // An empty path selects the built-in sound; any other text is taken as the user's own
        // file.
        const QString stored = m_settings ? (m_settings->*event.path)() : QString();
        row->setUseDefaultSound(stored.isEmpty());
        row->setSoundPath(stored);
        row->setSoundEnabled(m_settings && (m_settings->*event.enabled)());
        layout->addWidget(row);
        m_rows[i] = row;
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttons);
    // Slots run in the order they were connected, so the settings are already written when
    // accept() closes the dialog and a caller waiting in exec() goes on.
    connect(buttons, &QDialogButtonBox::accepted, this, &ConfigureSoundsWidget::saveSettings);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void ConfigureSoundsWidget::saveSettings()
{
    // m_settings is a QPointer and turns null if the settings object is deleted while the dialog
    // is open.
    if (!m_settings)
        return;
    // The values are indexes counted from 0, so the last one, 1, is the group message. Each index
    // must occur exactly once, or a row's path would not be saved.
    for (const int i : kPathOrder) {
        const SoundBrowseWidget* row = m_rows[i];
        (m_settings->*kEvents[i].setPath)(row->isDefaultSound() ? QString() : row->soundPath());
    }
    // The switches are written apart from the paths, so a sound that is turned off keeps its
    // chosen file.
    for (int i = 0; i < RowCount; ++i)
        (m_settings->*kEvents[i].setEnabled)(m_rows[i]->isSoundEnabled());
}
