/*
 * Declares the settings object that the program shares as a singleton. Typed getters and setters
 * wrap a few private helpers, which take either a Sound index or a reference to a flag and do the
 * locking. Changes to the font, sound paths, proxy and debug log are announced by signals; the
 * other settings change silently, so their users have to ask again. The proxy has accessors but no
 * member, because it stays in the file.
 */
#pragma once

#include "core/Singleton.h"

#include <QFont>
#include <QMap>
#include <QNetworkProxy>
#include <QObject>
#include <QRecursiveMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>

class QSettings;

// The installation's settings, kept in "settings.ini" in the program folder.
// Lives in the GUI thread; getters are safe from any thread.
class GlobalSettings : public QObject, public Singleton<GlobalSettings>
{
    Q_OBJECT
    friend class Singleton<GlobalSettings>;

public:
    // Names only the default mode. newDialogMode() returns int because the file may hold other
    // numbers.
    enum NewDialogMode { NewDialogModeDefault = 1 };
    Q_ENUM(NewDialogMode)

    explicit GlobalSettings(QObject* parent = nullptr);
    ~GlobalSettings() override;

    // The two-letter codes of the built-in translations.
    static QStringList availableLanguages();
    static QString settingsFilePath();

    QFont msgFont() const;
    QString receiveMsgSound() const;
    QString receiveGroupMsgSound() const;
    QString sentMsgSound() const;
    QString fileIncomingSound() const;
    QString fileCompleteSound() const;
    QString userAddedSound() const;
    QString welcomeSound() const;

    // Each per-event switch reads as its own flag AND the master switch.
    bool fReceiveMsgSound() const;
    bool fReceiveGroupMsgSound() const;
    bool fSentMsgSound() const;
    bool fFileIncomingSound() const;
    bool fFileCompleteSound() const;
    bool fUserAddedSound() const;
    bool fWelcomeSound() const;
    bool fEnableSounds() const;
    void setFEnableSounds(bool value);

    // Reads without m_mutex, so a caller does not wait while a save holds the mutex during its
    // file access.
    bool writeDebugLogs() const { return m_writeDebugLogs.load(); }
    void setWriteDebugLogs(bool value);
    bool ignoreDPIScaling() const;
    void setIgnoreDPIScaling(bool value);
    bool fEnableImageDownloadRestriction() const;
    void setFEnableImageDownloadRestriction(bool value);
    QString language() const;
    void setLanguage(const QString& code);
    bool fFilesAutoload() const;
    void setFFilesAutoload(bool value);
    bool fUrlImageDownload() const;
    void setFUrlImageDownload(bool value);
    bool fOpenNewDialogs() const;
    void setFOpenNewDialogs(bool value);
    bool fRestoreDialogs() const;
    void setFRestoreDialogs(bool value);
    bool fShowImages() const;
    void setFShowImages(bool value);
    bool showPopupOnMessages() const;
    void setShowPopupOnMessages(bool value);
    int timeToClosePopup() const;
    void setTimeToClosePopup(int seconds);
    // May create the folder, or fall back to the system download folder and save at once.
    QString downloadPath();
    void setDownloadPath(const QString& path);
    QSet<uint> warnedEmptyKeysChats() const;
    QMap<int, int> timerValues() const;
    int newDialogMode() const;

    // Reads the file and opens the sealed password on every call, so keep the result rather than
    // calling it repeatedly.
    QNetworkProxy proxy() const;

public slots:
    void loadSettings();
    void saveSettings();
    void setProxy(const QNetworkProxy& value);
    void markChatAsWarnedEmptyKeys(uint id);
    void setMsgFont(const QFont& value);
    void setReceiveMsgSound(const QString& value);
    void setReceiveGroupMsgSound(const QString& value);
    void setSentMsgSound(const QString& value);
    void setFileIncomingSound(const QString& value);
    void setFileCompleteSound(const QString& value);
    void setUserAddedSound(const QString& value);
    void setWelcomeSound(const QString& value);
    void setFReceiveMsgSound(bool value);
    void setFReceiveGroupMsgSound(bool value);
    void setFSentMsgSound(bool value);
    void setFFileIncomingSound(bool value);
    void setFFileCompleteSound(bool value);
    void setFUserAddedSound(bool value);
    void setFWelcomeSound(bool value);
    // The type carries its class name because string-based connections compare signatures as text.
    void setNewDialogueMode(GlobalSettings::NewDialogMode mode);

signals:
    // Also emitted by every loadSettings, whether or not the font differs. Read msgFont() once
    // after connecting, as the first load happens in the constructor.
    void fontChanged(QFont value);
    // Sent for sound paths only; the on/off switches do not emit it.
    void soundChanged();
    // setProxy emits this after the file and the application proxy are updated, with `restart`
    // true.
    void proxySet(QNetworkProxy value, bool restart);
    // The debug log was switched on or off.
    void debugLogsSwitched(bool on);

private:
    // The values index the two sound arrays here and the two key tables in the source file, so all
    // must keep this order. A new sound goes before SoundCount, with an entry at the same position
    // in both tables.
    enum Sound { ReceiveMsg, ReceiveGroupMsg, SentMsg, FileIncoming, FileComplete, UserAdded,
                 Welcome, SoundCount };
    QString soundPath(Sound s) const;
    void setSoundPath(Sound s, const QString& value, bool notify);
    bool soundSwitch(Sound s) const;
    void setSoundSwitch(Sound s, bool value);
    bool flag(const bool& member) const;
    void setFlag(bool& member, bool value);
    // Call with m_mutex held; saveSettings is the form that takes the lock.
    void saveSettingsLocked();
    static void restrictFilePermissions();

    // Mutable so that const getters can lock it. Being recursive, it lets a thread that already
    // holds it lock again. It guards the members below except the atomic debug flag.
    mutable QRecursiveMutex m_mutex;
    QFont m_msgFont;
    QString m_soundPaths[SoundCount];
    bool m_soundSwitches[SoundCount];
    bool m_fEnableSounds = true;
    int m_newDialogMode = NewDialogModeDefault;
    std::atomic<bool> m_writeDebugLogs{false};
    bool m_ignoreDPIScaling = true;
    bool m_fEnableImageDownloadRestriction = false;
    QString m_language;
    bool m_fFilesAutoload = true;
    bool m_fUrlImageDownload = false;
    bool m_fOpenNewDialogs = true;
    bool m_fRestoreDialogs = true;
    bool m_fShowImages = true;
    bool m_showPopupOnMessages = true;
    int m_timeToClosePopup = 11;
    // May name a folder that does not exist; downloadPath() sorts that out on use.
    QString m_downloadPath;
    QSet<uint> m_warnedEmptyKeysChats;
    QMap<int, int> m_timerValues;
};
