#include "core/platform/HardwareInventory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void setIfPresent(HardwareInventory::Object& object, const QString& property, const QString& value)
{
    if (!value.isEmpty())
        object.insert(property, value);
}

// "1024K", "32M" -> KiB; 0 when the text is not a size.
int cacheSizeKiB(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^(\\d+)\\s*([KMG]?)$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return 0;
    const QString unit = m.captured(2);
    const int shift = unit == QLatin1String("M") ? 10 : unit == QLatin1String("G") ? 20 : 0;
    return m.captured(1).toInt() << shift;
}

QString unquote(QString value)
{
    if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\'')))
        && value.endsWith(value.at(0))) {
        value = value.mid(1, value.size() - 2);
        value.replace(QRegularExpression(QStringLiteral("\\\\(.)")), QStringLiteral("\\1"));
    }
    return value;
}

} // namespace

HardwareInventory::HardwareInventory(const QString& root)
    : m_root(root.endsWith(QLatin1Char('/')) ? root.left(root.size() - 1) : root)
{
}

QString HardwareInventory::path(const QString& relative) const
{
    return m_root + QLatin1Char('/') + relative;
}

QString HardwareInventory::readPublic(const QString& relative) const
{
    const QByteArray name = QFile::encodeName(path(relative));
    struct stat st;
    constexpr off_t kLargest = 4 * 1024 * 1024;
    if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & S_IROTH)
        || st.st_size > kLargest)
        return QString();
    QFile file(path(relative));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // The kernel's files report a size of 0: a read bounded by the size gives
    // nothing, reading to the end gives their text.
    return QString::fromUtf8(file.readAll().left(kLargest)).trimmed();
}

QList<HardwareInventory::Object> HardwareInventory::query(const QString& className) const
{
    const QString name = className.trimmed();
    if (name == QLatin1String("Win32_Processor"))
        return processors();
    if (name == QLatin1String("Win32_DiskDrive"))
        return diskDrives();
    if (name == QLatin1String("Win32_BIOS"))
        return dmiObject({{QStringLiteral("Manufacturer"), QStringLiteral("bios_vendor")},
                          {QStringLiteral("SMBIOSBIOSVersion"), QStringLiteral("bios_version")},
                          {QStringLiteral("Version"), QStringLiteral("bios_release")}});
    if (name == QLatin1String("Win32_BaseBoard"))
        return dmiObject({{QStringLiteral("Model"), QStringLiteral("board_name")},
                          {QStringLiteral("Manufacturer"), QStringLiteral("board_vendor")}});
    if (name == QLatin1String("Win32_VideoController"))
        return videoControllers();
    if (name == QLatin1String("Win32_OperatingSystem"))
        return operatingSystem();
    if (name == QLatin1String("Win32_ComputerSystemProduct"))
        return computerSystemProduct();
    return {};
}

QList<HardwareInventory::Object> HardwareInventory::processors() const
{
    // One object per physical package, described by its first logical processor.
    QList<Object> result;
    QStringList packages;
    const QString cpuinfo = readPublic(QStringLiteral("proc/cpuinfo"));
    for (const QString& block : cpuinfo.split(QRegularExpression(QStringLiteral("\\n\\s*\\n")),
                                              Qt::SkipEmptyParts)) {
        QHash<QString, QString> fields;
        for (const QString& line : block.split(QLatin1Char('\n'))) {
            const int colon = line.indexOf(QLatin1Char(':'));
            if (colon > 0)
                fields.insert(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
        }
        if (!fields.contains(QStringLiteral("processor")))
            continue;
        const QString package = fields.value(QStringLiteral("physical id"), QStringLiteral("0"));
        if (packages.contains(package))
            continue;
        packages << package;

        Object cpu;
        setIfPresent(cpu, QStringLiteral("Name"), fields.value(QStringLiteral("model name")));
        setIfPresent(cpu, QStringLiteral("Manufacturer"), fields.value(QStringLiteral("vendor_id")));
        const QString sysCpu = QStringLiteral("sys/devices/system/cpu/cpu") + fields.value(QStringLiteral("processor"));
        const int maxKHz = readPublic(sysCpu + QStringLiteral("/cpufreq/cpuinfo_max_freq")).toInt();
        if (maxKHz > 0)
            cpu.insert(QStringLiteral("MaxClockSpeed"), maxKHz / 1000);
        const QFileInfoList caches = QDir(path(sysCpu + QStringLiteral("/cache")))
            .entryInfoList({QStringLiteral("index*")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& cache : caches) {
            const QString dir = sysCpu + QStringLiteral("/cache/") + cache.fileName();
            const QString level = readPublic(dir + QStringLiteral("/level"));
            const int size = cacheSizeKiB(readPublic(dir + QStringLiteral("/size")));
            if ((level == QLatin1String("2") || level == QLatin1String("3")) && size > 0)
                cpu.insert(QStringLiteral("L%1CacheSize").arg(level), size);
        }
        result << cpu;
    }
    return result;
}

QList<HardwareInventory::Object> HardwareInventory::diskDrives() const
{
    QList<Object> result;
    const QStringList names = QDir(path(QStringLiteral("sys/block")))
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString& name : names) {
        const QString block = QStringLiteral("sys/block/") + name;
        // The link into /sys/devices tells the bus the disk hangs on.
        char target[4096];
        const ssize_t length = ::readlink(QFile::encodeName(path(block)).constData(), target, sizeof(target));
        const QString device = length > 0 ? QString::fromLocal8Bit(target, int(length)) : QString();
        if (device.contains(QLatin1String("/virtual/")))
            continue;

        Object disk;
        for (const QString& dir : {block + QStringLiteral("/device"), block}) {
            if (!disk.contains(QStringLiteral("Model")))
                setIfPresent(disk, QStringLiteral("Model"), readPublic(dir + QStringLiteral("/model")));
            if (!disk.contains(QStringLiteral("SerialNumber")))
                setIfPresent(disk, QStringLiteral("SerialNumber"), readPublic(dir + QStringLiteral("/serial")));
        }
        setIfPresent(disk, QStringLiteral("Manufacturer"), readPublic(block + QStringLiteral("/device/vendor")));
        // The geometry the other platform reports: 255 heads, 63 sectors a track.
        const qint64 sectors = readPublic(block + QStringLiteral("/size")).toLongLong();
        if (sectors > 0) {
            disk.insert(QStringLiteral("TotalHeads"), 255);
            disk.insert(QStringLiteral("TotalCylinders"), QString::number(sectors / (255 * 63)));
        }
        disk.insert(QStringLiteral("MediaType"), readPublic(block + QStringLiteral("/removable")) == QLatin1String("1")
                        ? QStringLiteral("Removable Media") : QStringLiteral("Fixed hard disk media"));
        static const QPair<const char*, const char*> buses[] = {
            {"/usb", "USB"}, {"/ata", "IDE"}, {"/nvme", "NVMe"}, {"/virtio", "SCSI"}, {"/host", "SCSI"}};
        for (const auto& bus : buses) {
            if (device.contains(QLatin1String(bus.first))) {
                disk.insert(QStringLiteral("InterfaceType"), QString::fromLatin1(bus.second));
                break;
            }
        }
        result << disk;
    }
    return result;
}

QList<HardwareInventory::Object> HardwareInventory::dmiObject(const QList<QPair<QString, QString>>& fields) const
{
    Object object;
    for (const auto& field : fields)
        setIfPresent(object, field.first, readPublic(QStringLiteral("sys/class/dmi/id/") + field.second));
    if (object.isEmpty())
        return {};
    return {object};
}

QList<HardwareInventory::Object> HardwareInventory::videoControllers() const
{
    QList<Object> result;
    const QString pci = QStringLiteral("sys/bus/pci/devices/");
    const QStringList devices = QDir(path(pci)).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString& device : devices) {
        const QString dir = pci + device;
        if (!readPublic(dir + QStringLiteral("/class")).startsWith(QLatin1String("0x03")))
            continue;
        auto id = [&](const char* file) { return readPublic(dir + QLatin1Char('/') + QLatin1String(file)).mid(2); };
        QString name = QStringLiteral("[%1:%2]").arg(id("vendor"), id("device"));
        const QFileInfo driver(path(dir + QStringLiteral("/driver")));
        if (driver.isSymLink())
            name = QFileInfo(driver.symLinkTarget()).fileName() + QLatin1Char(' ') + name;
        result << Object{{QStringLiteral("Name"), name}};
    }
    return result;
}

QList<HardwareInventory::Object> HardwareInventory::operatingSystem() const
{
    for (const QString& file : {QStringLiteral("etc/os-release"), QStringLiteral("usr/lib/os-release")}) {
        const QString text = readPublic(file);
        if (text.isNull())
            continue;
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("PRETTY_NAME=")))
                return {Object{{QStringLiteral("Caption"), unquote(line.mid(12).trimmed())}}};
        }
        return {};
    }
    return {};
}

QList<HardwareInventory::Object> HardwareInventory::computerSystemProduct() const
{
    for (const QString& file : {QStringLiteral("etc/machine-id"), QStringLiteral("var/lib/dbus/machine-id")}) {
        const QString id = readPublic(file).section(QLatin1Char('\n'), 0, 0).trimmed();
        if (!id.isEmpty())
            return {Object{{QStringLiteral("UUID"), id}}};
    }
    return {};
}

QString HardwareInventory::computerName() const
{
    return readPublic(QStringLiteral("proc/sys/kernel/hostname")).section(QLatin1Char('\n'), 0, 0);
}

QString HardwareInventory::userName(int* errorCode)
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    QByteArray buffer(size > 0 ? int(size) : 16384, Qt::Uninitialized);
    passwd entry;
    passwd* found = nullptr;
    const int rc = getpwuid_r(getuid(), &entry, buffer.data(), std::size_t(buffer.size()), &found);
    if (errorCode)
        *errorCode = found ? 0 : (rc ? rc : ENOENT);
    return found ? QString::fromLocal8Bit(found->pw_name) : QString();
}
