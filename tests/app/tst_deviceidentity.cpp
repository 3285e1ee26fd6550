#include "app/DeviceIdentity.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include "tests/support/TestRegistry.h"

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>
#include "tests/support/Waits.h"

namespace {

QString fixture(const char* name)
{
    return QStringLiteral(VARNO_SOURCE_DIR "/tests/app/fixtures/inventory/") + QLatin1String(name);
}

// The digest as the command-line tool computes it.
QByteArray sha256sum(const QByteArray& input)
{
    QProcess process;
    process.start(QStringLiteral("sha256sum"), QStringList());
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(TestWait::kEvent))
        return {};
    return QByteArray::fromHex(process.readAllStandardOutput().left(64));
}

// Copies a tree keeping its symbolic links as links.
bool copyTree(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString target = to + info.absoluteFilePath().mid(from.size());
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (info.isSymLink()) {
            char link[4096];
            const ssize_t n = ::readlink(QFile::encodeName(info.absoluteFilePath()).constData(), link, sizeof(link));
            if (n <= 0 || ::symlink(QByteArray(link, int(n)).constData(), QFile::encodeName(target).constData()) != 0)
                return false;
        } else if (info.isDir()) {
            QDir().mkpath(target);
        } else if (!QFile::copy(info.absoluteFilePath(), target)) {
            return false;
        }
    }
    return true;
}

using Objects = QList<HardwareInventory::Object>;

} // namespace

class TestDeviceIdentity : public QObject
{
    Q_OBJECT
private slots:
    void rows_data()
    {
        QTest::addColumn<Objects>("objects");
        QTest::addColumn<QStringList>("properties");
        QTest::addColumn<QByteArray>("expected");
        const QStringList disk = {"Model", "Size", "MediaType", "InterfaceType"};
        QTest::newRow("values in list order, no separators")
            << Objects{{{"InterfaceType", "IDE"}, {"Model", "M1"}, {"Size", 42}, {"MediaType", "Fixed"}}}
            << disk << QByteArray("M142FixedIDE");
        QTest::newRow("missing and foreign types add nothing")
            << Objects{{{"Model", "M"}, {"Size", qlonglong(7)}, {"MediaType", 1.5}, {"InterfaceType", QVariant()}}}
            << disk << QByteArray("M");
        QTest::newRow("negative int")
            << Objects{{{"Size", -3}}} << disk << QByteArray("-3");
        QTest::newRow("removable dropped")
            << Objects{{{"Model", "A"}, {"MediaType", "Removable Media"}}, {{"Model", "B"}}}
            << disk << QByteArray("B");
        QTest::newRow("USB dropped") << Objects{{{"Model", "A"}, {"InterfaceType", "USB"}}} << disk << QByteArray();
        QTest::newRow("SCSI dropped") << Objects{{{"Model", "A"}, {"InterfaceType", "SCSI"}}} << disk << QByteArray();
        QTest::newRow("Virtual model dropped")
            << Objects{{{"Model", "Msft Virtual Disk"}}, {{"Model", "real"}}} << disk << QByteArray("real");
        QTest::newRow("rules are case-sensitive")
            << Objects{{{"Model", "virtual"}, {"MediaType", "removable"}, {"InterfaceType", "usb"}}}
            << disk << QByteArray("virtualremovableusb");
        QTest::newRow("rule needs the named property")
            << Objects{{{"Name", "Virtual CPU"}}} << QStringList{"Name"} << QByteArray("Virtual CPU");
        QTest::newRow("unlisted property does not drop")
            << Objects{{{"Model", "Virtual"}, {"Name", "x"}}} << QStringList{"Name"} << QByteArray("x");
        QTest::newRow("UTF-8 text")
            << Objects{{{"Model", QString::fromUtf8("Диск")}}} << disk << QString::fromUtf8("Диск").toUtf8();
    }
    void rows()
    {
        QFETCH(Objects, objects);
        QFETCH(QStringList, properties);
        QFETCH(QByteArray, expected);
        QByteArray out("prefix:");
        DeviceIdentity::appendRows(out, objects, properties);
        QCOMPARE(out, "prefix:" + expected);
    }

    void desktopFixture()
    {
        const DeviceIdentity id = DeviceIdentity::collect(HardwareInventory(fixture("desktop")));
        const QByteArray xeon = "Intel(R) Xeon(R) CPU E5-2620 v4 @ 2.10GHz";
        const QByteArray fingerprint =
            // one row per package; the current clock speed is not used, the maximum is
            xeon + "GenuineIntel" "3000" "256" "20480"
            + xeon + "GenuineIntel" "256" "20480"
            // loop0 (virtual), sdb (USB, removable), sdc (SCSI), sdd (Virtual model) and
            // sde (removable) are left out
            + "WDC PC SN730 SDBPNTY-512G" "20123A456789" "255" "62260" "Fixed hard disk media" "NVMe"
            + "Samsung SSD 860 EVO 500GB" "ATA" "255" "60801" "Fixed hard disk media" "IDE"
            // the root-only serial numbers never count
            + "American Megatrends Inc." "F12" "5.17"
            + "Z390 AORUS PRO" "Gigabyte Technology Co., Ltd.";
        QCOMPARE(id.hardwareFingerprint, fingerprint);
        QCOMPARE(id.processorNames, xeon + xeon);
        QCOMPARE(id.videoControllerNames, QByteArray("i915 [8086:3e92][10de:1eb8]"));
        QCOMPARE(id.osCaption, QByteArray("Debian GNU/Linux 12 (bookworm)"));
        QCOMPARE(id.machineUuid, QByteArray("0123456789abcdef0123456789abcdef"));
        QCOMPARE(id.computerName, QStringLiteral("desktop-01"));

        QCOMPARE(id.guid(), sha256sum("0123456789abcdef0123456789abcdef"));
        QCOMPARE(id.oldGuid(), sha256sum(fingerprint));
        QCOMPARE(id.guid().size(), 32);
        QCOMPARE(id.description(), QStringLiteral("User name: %1\nComputer name: desktop-01\n"
                                                  "OS: Debian GNU/Linux 12 (bookworm)").arg(id.userName));
    }

    void virtualFixture()
    {
        // Only a USB disk and a "Virtual" board: the fingerprint keeps the
        // processor and the BIOS; no os-release and no machine id.
        const DeviceIdentity id = DeviceIdentity::collect(HardwareInventory(fixture("virtual")));
        QCOMPARE(id.hardwareFingerprint, QByteArray("QEMU Virtual CPU version 2.5+" "AuthenticAMD"
                                                    "Microsoft Corporation" "Hyper-V UEFI Release v4.1"));
        QVERIFY(id.videoControllerNames.isEmpty());
        QVERIFY(id.machineUuid.isEmpty());
        QCOMPARE(id.guid(), sha256sum(QByteArray()));
        QCOMPARE(id.guid().toHex(), QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
        QVERIFY(id.description().endsWith(QLatin1String("\nComputer name: vm-01\nOS: ")));
        QCOMPARE(id.description().count(QLatin1Char('\n')), 2);
    }

    void missingSourcesLeaveInputsEmpty()
    {
        QTemporaryDir empty;
        const DeviceIdentity id = DeviceIdentity::collect(HardwareInventory(empty.path()));
        QVERIFY(id.hardwareFingerprint.isEmpty());
        QVERIFY(id.processorNames.isEmpty());
        QVERIFY(id.osCaption.isEmpty());
        QVERIFY(id.computerName.isEmpty());
        QCOMPARE(id.guid(), id.oldGuid());
        QCOMPARE(id.guid(), sha256sum(QByteArray()));

        // Without /etc/machine-id the copy D-Bus keeps is used.
        QVERIFY(QDir().mkpath(empty.path() + "/var/lib/dbus"));
        QFile dbusId(empty.path() + "/var/lib/dbus/machine-id");
        QVERIFY(dbusId.open(QIODevice::WriteOnly));
        dbusId.write("fedcba9876543210fedcba9876543210\n");
        dbusId.close();
        QCOMPARE(DeviceIdentity::collect(HardwareInventory(empty.path())).guid(),
                 sha256sum("fedcba9876543210fedcba9876543210"));
    }

    void onlyWorldReadableFilesCount()
    {
        // root reads any file; the inventory must still skip what an ordinary
        // user cannot read, or the two would get different identifiers.
        QTemporaryDir dir;
        QVERIFY(copyTree(fixture("desktop"), dir.path()));
        const QByteArray before = DeviceIdentity::collect(HardwareInventory(dir.path())).hardwareFingerprint;
        QVERIFY(before.contains("Gigabyte"));
        QCOMPARE(::chmod(QFile::encodeName(dir.path() + "/sys/class/dmi/id/board_vendor").constData(), 0400), 0);
        const QByteArray after = DeviceIdentity::collect(HardwareInventory(dir.path())).hardwareFingerprint;
        QCOMPARE(after, QByteArray(before).replace("Gigabyte Technology Co., Ltd.", ""));
    }

    void thisMachineIsStable()
    {
        const DeviceIdentity first = DeviceIdentity::collect();
        const DeviceIdentity second = DeviceIdentity::collect();
        QCOMPARE(first.guid(), second.guid());
        QCOMPARE(first.oldGuid(), second.oldGuid());
        QCOMPARE(first.description(), second.description());
        QVERIFY(!first.processorNames.isEmpty());
        QVERIFY(!first.userName.isEmpty());
        // The kernel's files read whole, though they report a size of 0.
        QCOMPARE(first.computerName, QSysInfo::machineHostName());
        QVERIFY(first.description().contains(QStringLiteral("Computer name: ") + QSysInfo::machineHostName()));
        QCOMPARE(first.userNameError, 0);
        QFile machineId(QStringLiteral("/etc/machine-id"));
        if (machineId.open(QIODevice::ReadOnly))
            QCOMPARE(first.guid(), sha256sum(machineId.readAll().trimmed()));
    }
};

VARNO_REGISTER_TEST(TestDeviceIdentity)
#include "tst_deviceidentity.moc"
