/*
 * Checks how the settings get from memory to settings.ini and back: defaults, changed values,
 * unusable values, the download folder and the proxy with its password. A restart is played by
 * letting one GlobalSettings go out of scope and building another on the same folder. The
 * TempAppDir comes first in each test, so it is in place before the settings are read and outlives
 * the objects that write to it. Proxy tests also touch the application-wide proxy and put it back
 * at the end.
 */
#include "core/GlobalSettings.h"
#include "tests/support/TempAppDir.h"
#include "tests/support/TestRegistry.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

class TestGlobalSettings : public QObject
{
    Q_OBJECT

    static QString fileText(const TempAppDir& dir)
    {
        // Reads the raw file rather than going through QSettings, so that the password tests see
        // what is really on disk.
        return QString::fromUtf8(dir.readFile("settings.ini"));
    }

private slots:
    void defaultsAreWrittenAtExit()
    {
        // The inner block matters: the file is looked at only after the destructor of the settings
        // has run.
        TempAppDir dir;
        {
            GlobalSettings s;
            QVERIFY(s.fReceiveMsgSound() && s.fEnableSounds());
            QVERIFY(s.showPopupOnMessages());
            QCOMPARE(s.timeToClosePopup(), 11);
            QCOMPARE(s.proxy().type(), QNetworkProxy::NoProxy);
            // The default language is not fixed here, it only has to be one of those on offer.
            QVERIFY(GlobalSettings::availableLanguages().contains(s.language()));
            QVERIFY(!s.writeDebugLogs());
            QVERIFY(s.ignoreDPIScaling());
            QCOMPARE(s.timerValues().value(8), 2592000);
        }
        QSettings ini(dir.filePath("settings.ini"), QSettings::IniFormat);
        for (const char* key : {"font", "receiveMsgSound", "receiveGroupMsgSound", "sentMsgSound",
                                "fileIncomingSound", "fileCompleteSound", "userAddedSound", "welcomeSound",
                                "fReceiveMsgSound", "fReceiveGroupMsgSound", "fSentMsgSound", "fFileIncomingSound",
                                "fFileCompleteSound", "fUserAddedSound", "fWelcomeSound", "fEnableSounds",
                                "newDialogMode", "writeDebugLogs", "ignoreDPIScaling",
                                "fEnableImageDownloadRestriction", "language", "fFilesAutoload",
                                "fUrlImageDownload", "fOpenNewDialogs", "fRestoreDialogs", "fShowImages",
                                "showPopupOnMessages", "timeToClosePopup", "downloadPath"})
            QVERIFY2(ini.contains(key), key);
        // 0x0077 covers the rights of group and others; none may be set, as the file can hold a
        // proxy login.
        QCOMPARE(QFile::permissions(dir.filePath("settings.ini")) & 0x0077, QFileDevice::Permissions());
    }

    void valuesSurviveARestart()
    {
        TempAppDir dir;
        {
            GlobalSettings s;
            s.setFEnableSounds(false);
            s.setLanguage("ru");
            s.setTimeToClosePopup(30);
            // 4000000000 lies above the largest signed 32-bit number, 2147483647, so an id that
            // passed through an int on its way to the file would be caught.
            for (uint id : {7u, 8u, 4000000000u})
                s.markChatAsWarnedEmptyKeys(id);
        }
        GlobalSettings s;
        QVERIFY(!s.fEnableSounds());
        // With sounds as a whole switched off, each single sound reads as off too, though none was
        // changed by itself.
        for (bool on : {s.fReceiveMsgSound(), s.fReceiveGroupMsgSound(), s.fSentMsgSound(), s.fFileIncomingSound(),
                        s.fFileCompleteSound(), s.fUserAddedSound(), s.fWelcomeSound()})
            QVERIFY(!on);
        QCOMPARE(s.language(), QString("ru"));
        QCOMPARE(s.timeToClosePopup(), 30);
        QCOMPARE(s.warnedEmptyKeysChats(), (QSet<uint>{7u, 8u, 4000000000u}));
    }

    void oddValuesFallBack()
    {
        TempAppDir dir;
        // Each value is unusable in its own way: a language not on offer, text for a number, a
        // number far beyond int, a broken font, a proxy type that does not exist, a port above
        // 65535 and a negative array size. Keys under [General] are the ones QSettings reads
        // without a group name.
        QVERIFY(dir.writeFile("settings.ini", "[General]\nlanguage=de\ntimeToClosePopup=abc\nnewDialogMode=1e99\nfont=@@@\n"
                "[Proxy]\ntype=77\nport=99999\naddress=h\n[onceSection]\nwarnedEmptyKeysChats\\size=-3\n"));
        GlobalSettings s;
        QCOMPARE(s.language(), QString("en"));
        QCOMPARE(s.timeToClosePopup(), 11);
        QCOMPARE(s.newDialogMode(), 1);
        QCOMPARE(s.proxy().type(), QNetworkProxy::NoProxy);
        // The bad type discards the proxy as a whole; the port is 0, not 99999 cut down to 16 bits
        // (34463).
        QCOMPARE(s.proxy().port(), quint16(0));
        QVERIFY(s.warnedEmptyKeysChats().isEmpty());
    }

    void missingDownloadFolderFallsBack()
    {
        TempAppDir dir;
        GlobalSettings s;
        // Folders cannot be made under /proc, not even by root, so creating this one is sure to
        // fail.
        s.setDownloadPath("/proc/no-such-drive/downloads");
        const QString system = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        QCOMPARE(s.downloadPath(), system);
        // The fallback is also what gets stored, not the path that was asked for.
        QCOMPARE(QSettings(dir.filePath("settings.ini"), QSettings::IniFormat).value("downloadPath").toString(), system);

        // A missing folder that can be made is no reason to fall back: all three levels are
        // created.
        const QString created = dir.filePath("new/sub/folder");
        s.setDownloadPath(created);
        QCOMPARE(s.downloadPath(), created);
        QVERIFY(QFileInfo(created).isDir());
    }

    void proxyPasswordIsSealed()
    {
        TempAppDir dir;
        const QString password = QStringLiteral("pässwörd-1234");
        {
            GlobalSettings s;
            QSignalSpy spy(&s, &GlobalSettings::proxySet);
            s.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "proxy.local", 3128, "user", password));
            QCOMPARE(spy.count(), 1);
            QCOMPARE(spy.at(0).at(1).toBool(), true);
        }
        QVERIFY(!fileText(dir).contains(password));
        // The password must not show up merely encoded either.
        QVERIFY(!fileText(dir).contains(QString::fromLatin1(password.toUtf8().toBase64())));
        // A new object has only the file to go by, so the password compared below has been sealed,
        // written and opened again.
        GlobalSettings s;
        const QNetworkProxy p = s.proxy();
        QCOMPARE(p.type(), QNetworkProxy::HttpProxy);
        QCOMPARE(p.hostName(), QString("proxy.local"));
        QCOMPARE(p.port(), quint16(3128));
        QCOMPARE(p.user(), QString("user"));
        QCOMPARE(p.password(), password);
        QCOMPARE(QNetworkProxy::applicationProxy().hostName(), QString("proxy.local"));
        // The application proxy outlives the settings object; left set, it would send later
        // network tests to proxy.local.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    }

    // A clear-text password (an earlier version's, or written by hand) is
    // used, and sealed at the first save, a run ending normally included.
    void clearTextPasswordIsUsedAndSealed()
    {
        TempAppDir dir;
        QVERIFY(dir.writeFile("settings.ini", "[Proxy]\ntype=1\naddress=socks.local\nport=1080\nlogin=u\npass=plain-old\n"));
        {
            // Nothing is changed in this run, so the sealing comes from its normal end alone.
            GlobalSettings s;
            QCOMPARE(s.proxy().password(), QString("plain-old"));
        }
        QVERIFY2(!fileText(dir).contains("plain-old"), qPrintable(fileText(dir)));
        // Sealing must not lose the password: the next run still gets the same text.
        GlobalSettings s;
        QCOMPARE(s.proxy().password(), QString("plain-old"));
        QCOMPARE(s.proxy().hostName(), QString("socks.local"));
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    }
};

VARNO_REGISTER_TEST(TestGlobalSettings)
#include "tst_globalsettings.moc"
