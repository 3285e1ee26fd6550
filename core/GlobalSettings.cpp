/*
 * Moves the settings between "settings.ini" and the members, which one mutex guards. loadSettings
 * runs from the constructor and saveSettings from the destructor; in between, the plain setters
 * change memory only. The proxy is the exception: it has no member, so proxy() reads the file on
 * each call and setProxy writes it at once, with the password sealed. Signals are emitted after
 * the mutex is released, so a slot may call back into the getters or wait for another thread that
 * needs them.
 */
#include "core/GlobalSettings.h"

#include "core/AppDir.h"
#include "core/Locked.h"
#include "core/Resources.h"
#include "core/platform/DataProtection.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QSettings>
#include <QStandardPaths>

#include <climits>

namespace {

// These names are the keys in the file: renaming one makes the value saved under the old name read
// as its default. Load and save walk both tables with the same index.
const char* const kSoundPathKeys[] = {"receiveMsgSound", "receiveGroupMsgSound", "sentMsgSound",
                                      "fileIncomingSound", "fileCompleteSound", "userAddedSound",
                                      "welcomeSound"};
const char* const kSoundSwitchKeys[] = {"fReceiveMsgSound", "fReceiveGroupMsgSound", "fSentMsgSound",
                                        "fFileIncomingSound", "fFileCompleteSound", "fUserAddedSound",
                                        "fWelcomeSound"};

// A number that does not parse, or lies outside its range, reads as its default.
int readInt(const QSettings& s, const char* key, int defaultValue, int min, int max)
{
    bool ok = false;
    const int value = s.value(key, defaultValue).toInt(&ok);
    // With the range 0..65535 and the default 0, both "abc" and "70000" give 0. An out-of-range
    // value is replaced, not clamped to the nearest bound.
    return ok && value >= min && value <= max ? value : defaultValue;
}

QString systemDownloadFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

QFont defaultFont()
{
    // The pixel size replaces the application font's own size. This font serves when no font is
    // stored or the stored text does not parse.
    QFont font = QGuiApplication::font();
    font.setPixelSize(14);
    return font;
}

// The proxy password is kept sealed by the per-user data protection, as Base64
// of the sealed blob. A value that does not open is a clear-text password of
// an earlier version: it is used as it stands and sealed at the next save.
bool openSealed(const QString& stored, SecureBuffer* plain)
{
    // With the abort option one character outside the Base64 alphabet, such as '!', makes the
    // result empty, so that text is rejected before unprotect. Without it such characters would be
    // skipped. A clear-text password that happens to be valid Base64 gets past this test, and
    // unprotect decides.
    const QByteArray blob = QByteArray::fromBase64(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return !blob.isEmpty() && DataProtection::unprotect(blob, plain);
}

QString openProxyPassword(const QString& stored)
{
    if (stored.isEmpty())
        return {};
    SecureBuffer plain;
    if (openSealed(stored, &plain))
        return QString::fromUtf8(plain.data(), int(plain.size()));
    return stored;
}

QString sealProxyPassword(const QString& password)
{
    if (password.isEmpty())
        return {};
    QByteArray utf8 = password.toUtf8();
    SecureBuffer plain(utf8.constData(), std::size_t(utf8.size()));
    // Overwrites the temporary UTF-8 bytes before they are freed. The caller's `password` string
    // is not touched.
    utf8.fill('\0');
    QString error;
    const QByteArray blob = DataProtection::protect(plain, &error);
    // On failure the caller gets an empty string to store, so the clear text is not written in
    // place of the sealed form.
    if (blob.isEmpty()) {
        qWarning("Proxy password not saved: %s", qPrintable(error));
        return {};
    }
    return QString::fromLatin1(blob.toBase64());
}

// Works on the value in the file, since no member holds the proxy. A value that already opens is
// left alone, otherwise each save would seal it once more. `s` must be outside any group, because
// groups nest and "Proxy" would then be looked up under the open one.
void sealClearTextProxyPassword(QSettings& s)
{
    s.beginGroup("Proxy");
    const QString stored = s.value("pass", QString()).toString();
    SecureBuffer plain;
    if (!stored.isEmpty() && !openSealed(stored, &plain))
        s.setValue("pass", sealProxyPassword(stored));
    s.endGroup();
}

} // namespace

GlobalSettings::GlobalSettings(QObject* parent)
    : QObject(parent)
{
    // The array has no initializer in the class, so it gets defined values here before
    // loadSettings fills it from the file.
    for (bool& s : m_soundSwitches)
        s = true;
    m_msgFont = QGuiApplication::font();
    // Fixed for the life of the object: it is neither loaded nor saved, and no setter changes it.
    // The map iterates in key order, 0 to 8.
    m_timerValues = {{0, 0}, {1, 5}, {2, 15}, {3, 30}, {4, 60}, {5, 3600}, {6, 86400},
                     {7, 604800}, {8, 2592000}};
    // Nothing can be connected yet, so the fontChanged emitted in this call reaches no one. Its
    // other effect, setting the application proxy, does take hold.
    loadSettings();
}

GlobalSettings::~GlobalSettings()
{
    // Keeps what the plain setters changed since the last save, as they do not write the file
    // themselves.
    saveSettings();
}

QStringList GlobalSettings::availableLanguages()
{
    // The static is filled on the first call and reused, and C++ makes that initialization
    // thread-safe. Translations registered later are not picked up.
    static const QStringList languages = [] {
        Resources::init();
        QStringList codes;
        const QStringList files = QDir(QStringLiteral(":")).entryList({QStringLiteral("*.qm")},
                                                                       QDir::Files, QDir::Unsorted);
        // Takes the two letters before ".qm": "app_de.qm" gives "de.qm", then "de". The file name
        // must therefore end in a two-letter code.
        for (const QString& name : files)
            codes << name.right(5).left(2);
        return codes;
    }();
    return languages;
}

QString GlobalSettings::settingsFilePath()
{
    return appDir + QStringLiteral("/settings.ini");
}

void GlobalSettings::restrictFilePermissions()
{
    // Sets the complete permission set, so group and others are left with none where the platform
    // has them. Both writers call this after their QSettings object is gone, when the file has
    // been written.
    QFile::setPermissions(settingsFilePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Replaces the members with the file's values, so changes not yet saved are lost. A missing key
// reads as its default, which makes a first start without a file work. The debug log flag is
// stored without debugLogsSwitched, and new sound paths without soundChanged.
void GlobalSettings::loadSettings()
{
    QMutexLocker lock(&m_mutex);
    QSettings s(settingsFilePath(), QSettings::IniFormat);
    QFont font;
    // The default is passed as text, so a missing key takes the same parsing path as a stored
    // font. Text that fromString refuses falls back to the default font.
    if (!font.fromString(s.value("font", defaultFont().toString()).toString()))
        font = defaultFont();
    m_msgFont = font;
    for (int i = 0; i < SoundCount; ++i) {
        m_soundPaths[i] = s.value(kSoundPathKeys[i], QString()).toString();
        m_soundSwitches[i] = s.value(kSoundSwitchKeys[i], true).toBool();
    }
    m_fEnableSounds = s.value("fEnableSounds", true).toBool();
    // The range is all of int, so only text that is not a number reads as 1. Unknown modes are
    // kept.
    m_newDialogMode = readInt(s, "newDialogMode", 1, INT_MIN, INT_MAX);
    m_writeDebugLogs = s.value("writeDebugLogs", false).toBool();
    m_ignoreDPIScaling = s.value("ignoreDPIScaling", true).toBool();
    m_fEnableImageDownloadRestriction = s.value("fEnableImageDownloadRestriction", false).toBool();
    // A system locale "de_DE" gives "de". If there is no translation for the code, stored or
    // derived, the next step falls back to "en".
    m_language = s.value("language", QLocale::system().name().left(2)).toString();
    if (!availableLanguages().contains(m_language))
        m_language = QStringLiteral("en");
    m_fFilesAutoload = s.value("fFilesAutoload", true).toBool();
    m_fUrlImageDownload = s.value("fUrlImageDownload", false).toBool();
    m_fOpenNewDialogs = s.value("fOpenNewDialogs", true).toBool();
    m_fRestoreDialogs = s.value("fRestoreDialogs", true).toBool();
    m_fShowImages = s.value("fShowImages", true).toBool();
    m_showPopupOnMessages = s.value("showPopupOnMessages", true).toBool();
    // 0 is accepted; a negative number reads as 11.
    m_timeToClosePopup = readInt(s, "timeToClosePopup", 11, 0, INT_MAX);
    m_downloadPath = s.value("downloadPath", systemDownloadFolder()).toString();
    // Without this a second load would add the file's ids to those in memory instead of replacing
    // them.
    m_warnedEmptyKeysChats.clear();
    s.beginGroup("onceSection");
    // The count is 0 when the array is missing, so the loop is skipped and the set stays empty.
    const int count = s.beginReadArray("warnedEmptyKeysChats");
    for (int i = 0; i < count; ++i) {
        s.setArrayIndex(i);
        m_warnedEmptyKeysChats.insert(s.value("id").toUInt());
    }
    s.endArray();
    s.endGroup();
    // Released before the signal and the proxy change, so that slots do not run with the mutex
    // held.
    lock.unlock();

    emit fontChanged(font);
    QNetworkProxy::setApplicationProxy(proxy());
}

void GlobalSettings::saveSettings()
{
    QMutexLocker lock(&m_mutex);
    saveSettingsLocked();
}

// The caller must hold m_mutex. Every value is written, defaults included, so after the first save
// a default taken from the system, such as the language, no longer follows the system. Proxy keys
// other than the password stay as they are in the file.
void GlobalSettings::saveSettingsLocked()
{
    {
        QSettings s(settingsFilePath(), QSettings::IniFormat);
        s.setValue("font", m_msgFont.toString());
        for (int i = 0; i < SoundCount; ++i) {
            s.setValue(kSoundPathKeys[i], m_soundPaths[i]);
            s.setValue(kSoundSwitchKeys[i], m_soundSwitches[i]);
        }
        s.setValue("fEnableSounds", m_fEnableSounds);
        s.setValue("newDialogMode", m_newDialogMode);
        s.setValue("writeDebugLogs", m_writeDebugLogs.load());
        s.setValue("ignoreDPIScaling", m_ignoreDPIScaling);
        s.setValue("fEnableImageDownloadRestriction", m_fEnableImageDownloadRestriction);
        s.setValue("language", m_language);
        s.setValue("fFilesAutoload", m_fFilesAutoload);
        s.setValue("fUrlImageDownload", m_fUrlImageDownload);
        s.setValue("fOpenNewDialogs", m_fOpenNewDialogs);
        s.setValue("fRestoreDialogs", m_fRestoreDialogs);
        s.setValue("fShowImages", m_fShowImages);
        s.setValue("showPopupOnMessages", m_showPopupOnMessages);
        s.setValue("timeToClosePopup", m_timeToClosePopup);
        s.setValue("downloadPath", m_downloadPath);
        s.beginGroup("onceSection");
        // With no size given, QSettings derives it from the indexes used: two ids go to indexes 0
        // and 1 and give size 2. The order comes from the hash set and carries no meaning.
        s.beginWriteArray("warnedEmptyKeysChats");
        int i = 0;
        for (uint id : qAsConst(m_warnedEmptyKeysChats)) {
            s.setArrayIndex(i++);
            s.setValue("id", id);
        }
        s.endArray();
        s.endGroup();
        // Must come after endArray and endGroup, as it opens the "Proxy" group from the top level.
        sealClearTextProxyPassword(s);
        s.sync();
    }
    restrictFilePermissions();
}

QNetworkProxy GlobalSettings::proxy() const
{
    QSettings s(settingsFilePath(), QSettings::IniFormat);
    s.beginGroup("Proxy");
    QNetworkProxy p;
    // The range check keeps the cast below within the enum: a stored 9 reads as NoProxy.
    const int type = readInt(s, "type", QNetworkProxy::NoProxy, QNetworkProxy::DefaultProxy,
                             QNetworkProxy::FtpCachingProxy);
    p.setType(QNetworkProxy::ProxyType(type));
    p.setHostName(s.value("address", QString()).toString());
    // Checked before the narrowing cast, so 70000 becomes 0 and does not wrap to 4464.
    p.setPort(quint16(readInt(s, "port", 0, 0, 65535)));
    p.setUser(s.value("login", QString()).toString());
    p.setPassword(openProxyPassword(s.value("pass", QString()).toString()));
    return p;
}

// Takes effect at once in the file and in the running application. The application proxy gets
// `value` with its plain password, so if sealing fails the password still works for this run but
// is missing from the file.
void GlobalSettings::setProxy(const QNetworkProxy& value)
{
    {
        QMutexLocker lock(&m_mutex);
        QSettings s(settingsFilePath(), QSettings::IniFormat);
        s.beginGroup("Proxy");
        s.setValue("address", value.hostName());
        s.setValue("port", uint(value.port()));
        s.setValue("type", int(value.type()));
        s.setValue("login", value.user());
        s.setValue("pass", sealProxyPassword(value.password()));
        s.endGroup();
        s.sync();
    }
    restrictFilePermissions();
    QNetworkProxy::setApplicationProxy(value);
    emit proxySet(value, true);
}

QString GlobalSettings::downloadPath()
{
    QMutexLocker lock(&m_mutex);
    // mkpath runs only when the folder does not exist, and creates missing parents too. If it
    // succeeds the path stays as it is; if it fails the system folder replaces it.
    if (!QDir(m_downloadPath).exists() && (m_downloadPath.isEmpty() || !QDir().mkpath(m_downloadPath))) {
        m_downloadPath = systemDownloadFolder();
        // The mutex is already held here. This writes all settings, including other changes still
        // waiting for a save.
        saveSettingsLocked();
    }
    return m_downloadPath;
}

// --- plain getters and setters -------------------------------------------


QString GlobalSettings::soundPath(Sound s) const
{
    QMutexLocker lock(&m_mutex);
    return m_soundPaths[s];
}

// With `notify` false the path is stored silently. Otherwise the signal is emitted even when the
// path is unchanged.
void GlobalSettings::setSoundPath(Sound s, const QString& value, bool notify)
{
    {
        QMutexLocker lock(&m_mutex);
        m_soundPaths[s] = value;
    }
    if (notify)
        emit soundChanged();
}

bool GlobalSettings::soundSwitch(Sound s) const
{
    QMutexLocker lock(&m_mutex);
    // Only the reading is combined. The stored flag keeps its value while the master switch is off
    // and is saved as such, so switching the master on again brings back each event's choice.
    return m_soundSwitches[s] && m_fEnableSounds;
}

void GlobalSettings::setSoundSwitch(Sound s, bool value)
{
    QMutexLocker lock(&m_mutex);
    m_soundSwitches[s] = value;
}

// The member comes in by reference so that it is read under the lock; a by-value parameter would
// be copied before the lock is taken.
bool GlobalSettings::flag(const bool& member) const { return lockedRead(m_mutex, member); }
void GlobalSettings::setFlag(bool& member, bool value) { lockedWrite(m_mutex, member, value); }

QFont GlobalSettings::msgFont() const { return lockedRead(m_mutex, m_msgFont); }

void GlobalSettings::setMsgFont(const QFont& value)
{
    {
        QMutexLocker lock(&m_mutex);
        m_msgFont = value;
    }
    emit fontChanged(value);
}

QString GlobalSettings::receiveMsgSound() const { return soundPath(ReceiveMsg); }
QString GlobalSettings::receiveGroupMsgSound() const { return soundPath(ReceiveGroupMsg); }
QString GlobalSettings::sentMsgSound() const { return soundPath(SentMsg); }
QString GlobalSettings::fileIncomingSound() const { return soundPath(FileIncoming); }
QString GlobalSettings::fileCompleteSound() const { return soundPath(FileComplete); }
QString GlobalSettings::userAddedSound() const { return soundPath(UserAdded); }
QString GlobalSettings::welcomeSound() const { return soundPath(Welcome); }
void GlobalSettings::setReceiveMsgSound(const QString& v) { setSoundPath(ReceiveMsg, v, true); }
void GlobalSettings::setReceiveGroupMsgSound(const QString& v) { setSoundPath(ReceiveGroupMsg, v, false); }
void GlobalSettings::setSentMsgSound(const QString& v) { setSoundPath(SentMsg, v, true); }
void GlobalSettings::setFileIncomingSound(const QString& v) { setSoundPath(FileIncoming, v, true); }
void GlobalSettings::setFileCompleteSound(const QString& v) { setSoundPath(FileComplete, v, true); }
void GlobalSettings::setUserAddedSound(const QString& v) { setSoundPath(UserAdded, v, true); }
void GlobalSettings::setWelcomeSound(const QString& v) { setSoundPath(Welcome, v, true); }

bool GlobalSettings::fReceiveMsgSound() const { return soundSwitch(ReceiveMsg); }
bool GlobalSettings::fReceiveGroupMsgSound() const { return soundSwitch(ReceiveGroupMsg); }
bool GlobalSettings::fSentMsgSound() const { return soundSwitch(SentMsg); }
bool GlobalSettings::fFileIncomingSound() const { return soundSwitch(FileIncoming); }
bool GlobalSettings::fFileCompleteSound() const { return soundSwitch(FileComplete); }
bool GlobalSettings::fUserAddedSound() const { return soundSwitch(UserAdded); }
bool GlobalSettings::fWelcomeSound() const { return soundSwitch(Welcome); }
void GlobalSettings::setFReceiveMsgSound(bool v) { setSoundSwitch(ReceiveMsg, v); }
void GlobalSettings::setFReceiveGroupMsgSound(bool v) { setSoundSwitch(ReceiveGroupMsg, v); }
void GlobalSettings::setFSentMsgSound(bool v) { setSoundSwitch(SentMsg, v); }
void GlobalSettings::setFFileIncomingSound(bool v) { setSoundSwitch(FileIncoming, v); }
void GlobalSettings::setFFileCompleteSound(bool v) { setSoundSwitch(FileComplete, v); }
void GlobalSettings::setFUserAddedSound(bool v) { setSoundSwitch(UserAdded, v); }
void GlobalSettings::setFWelcomeSound(bool v) { setSoundSwitch(Welcome, v); }

bool GlobalSettings::fEnableSounds() const { return flag(m_fEnableSounds); }
void GlobalSettings::setFEnableSounds(bool v) { setFlag(m_fEnableSounds, v); }
void GlobalSettings::setWriteDebugLogs(bool v)
{
    // exchange returns the old value in the same atomic step, so the signal marks a real change:
    // false to true emits once, and a second true emits nothing, even from two threads at once.
    if (m_writeDebugLogs.exchange(v) != v)
        emit debugLogsSwitched(v);
}
bool GlobalSettings::ignoreDPIScaling() const { return flag(m_ignoreDPIScaling); }
void GlobalSettings::setIgnoreDPIScaling(bool v) { setFlag(m_ignoreDPIScaling, v); }
bool GlobalSettings::fEnableImageDownloadRestriction() const { return flag(m_fEnableImageDownloadRestriction); }
void GlobalSettings::setFEnableImageDownloadRestriction(bool v) { setFlag(m_fEnableImageDownloadRestriction, v); }
bool GlobalSettings::fFilesAutoload() const { return flag(m_fFilesAutoload); }
void GlobalSettings::setFFilesAutoload(bool v) { setFlag(m_fFilesAutoload, v); }
bool GlobalSettings::fUrlImageDownload() const { return flag(m_fUrlImageDownload); }
void GlobalSettings::setFUrlImageDownload(bool v) { setFlag(m_fUrlImageDownload, v); }
bool GlobalSettings::fOpenNewDialogs() const { return flag(m_fOpenNewDialogs); }
void GlobalSettings::setFOpenNewDialogs(bool v) { setFlag(m_fOpenNewDialogs, v); }
bool GlobalSettings::fRestoreDialogs() const { return flag(m_fRestoreDialogs); }
void GlobalSettings::setFRestoreDialogs(bool v) { setFlag(m_fRestoreDialogs, v); }
bool GlobalSettings::fShowImages() const { return flag(m_fShowImages); }
void GlobalSettings::setFShowImages(bool v) { setFlag(m_fShowImages, v); }
bool GlobalSettings::showPopupOnMessages() const { return flag(m_showPopupOnMessages); }
void GlobalSettings::setShowPopupOnMessages(bool v) { setFlag(m_showPopupOnMessages, v); }

QString GlobalSettings::language() const { return lockedRead(m_mutex, m_language); }

void GlobalSettings::setLanguage(const QString& code)
{
    QMutexLocker lock(&m_mutex);
    // The match is case-sensitive, so "DE" does not find "de" and gives "en". No signal tells of
    // the change.
    m_language = availableLanguages().contains(code) ? code : QStringLiteral("en");
}

int GlobalSettings::timeToClosePopup() const { return lockedRead(m_mutex, m_timeToClosePopup); }

void GlobalSettings::setTimeToClosePopup(int seconds) { lockedWrite(m_mutex, m_timeToClosePopup, seconds); }

// Stored unchecked; downloadPath() looks at the folder when it is next asked for.
void GlobalSettings::setDownloadPath(const QString& path) { lockedWrite(m_mutex, m_downloadPath, path); }

// The caller gets its own set, so chats marked later do not appear in it.
QSet<uint> GlobalSettings::warnedEmptyKeysChats() const { return lockedRead(m_mutex, m_warnedEmptyKeysChats); }

void GlobalSettings::markChatAsWarnedEmptyKeys(uint id)
{
    QMutexLocker lock(&m_mutex);
    // A repeated id changes nothing. The mark reaches the file with the next save.
    m_warnedEmptyKeysChats.insert(id);
}

QMap<int, int> GlobalSettings::timerValues() const { return lockedRead(m_mutex, m_timerValues); }

int GlobalSettings::newDialogMode() const { return lockedRead(m_mutex, m_newDialogMode); }

void GlobalSettings::setNewDialogueMode(GlobalSettings::NewDialogMode mode) { lockedWrite(m_mutex, m_newDialogMode, mode); }
