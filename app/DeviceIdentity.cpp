/*
 * Gathers hardware and system details from the inventory as raw bytes and derives two SHA-256
 * identifiers and a readable description from them. collect() runs the queries, each of which goes
 * through getWmiData() to appendRows(), where rows are filtered and joined. The identifiers hash
 * those bytes as they are, so a change to the class order, the property order, the filter or the
 * number format gives a device a different identifier.
 */
#include "app/DeviceIdentity.h"

#include <QCryptographicHash>
#include <QtDebug>

namespace {

// The comparison is case-sensitive, and properties other than these three never exclude a row.
bool keepsRow(const QString& property, const QString& value)
{
    if (property == QLatin1String("MediaType"))
        return !value.contains(QLatin1String("Removable"));
    if (property == QLatin1String("InterfaceType"))
        return !value.contains(QLatin1String("USB")) && !value.contains(QLatin1String("SCSI"));
    if (property == QLatin1String("Model"))
        return !value.contains(QLatin1String("Virtual"));
    return true;
}

} // namespace

void DeviceIdentity::appendRows(QByteArray& out, const QList<HardwareInventory::Object>& objects,
                                const QStringList& properties)
{
    for (const HardwareInventory::Object& object : objects) {
        QByteArray row;
        // One rejected value drops the whole row, including the values already joined, which is
        // why the row is built apart from the output. A name "CPU" followed by the number 3600
        // yields "CPU3600".
        bool keep = true;
        for (const QString& property : properties) {
            const QVariant value = object.value(property);
            if (value.userType() == QMetaType::Int) {
                row += QByteArray::number(value.toInt());
            } else if (value.userType() == QMetaType::QString) {
                const QString text = value.toString();
                keep = keepsRow(property, text) && keep;
                row += text.toUtf8();
            }
        }
        if (keep)
            out += row;
    }
}

bool DeviceIdentity::getWmiData(const HardwareInventory& inventory, QByteArray& out,
                                const QString& className, const QStringList& properties)
{
    const QList<HardwareInventory::Object> objects = inventory.query(className);
    appendRows(out, objects, properties);
    // Tells whether the class returned objects, not whether bytes were added: true also when the
    // filter dropped every row.
    return !objects.isEmpty();
}

DeviceIdentity DeviceIdentity::collect(const HardwareInventory& inventory)
{
    DeviceIdentity id;
    // Appends to its target, so the four fingerprint queries build up one byte string. The result
    // is ignored: a class without an answer adds nothing and the collection goes on.
    auto query = [&](QByteArray& out, const char* className, const char* properties) {
        getWmiData(inventory, out, QLatin1String(className),
                   QString::fromLatin1(properties).split(QLatin1Char(' ')));
    };
    query(id.hardwareFingerprint, "Win32_Processor",
          "Name Manufacturer MaxClockSpeed L2CacheSize L2CacheSpeed L3CacheSize L3CacheSpeed UniqueId ProcessorId");
    query(id.hardwareFingerprint, "Win32_DiskDrive",
          "Model Manufacturer Signature SerialNumber TotalHeads TotalCylinders MediaType InterfaceType");
    query(id.hardwareFingerprint, "Win32_BIOS",
          "Manufacturer SMBIOSBIOSVersion IdentificationCode SerialNumber Version");
    query(id.hardwareFingerprint, "Win32_BaseBoard",
          "Model Manufacturer Name SerialNumber Description PartNumber OtherIdentifyingInfo");
    query(id.processorNames, "Win32_Processor", "Name");
    query(id.videoControllerNames, "Win32_VideoController", "Name");
    query(id.osCaption, "Win32_OperatingSystem", "Caption");
    query(id.machineUuid, "Win32_ComputerSystemProduct", "UUID");
    id.computerName = inventory.computerName();
    id.userName = HardwareInventory::userName(&id.userNameError);
    if (id.userNameError)
        qDebug() << "user name" << id.userName << id.userNameError;
    return id;
}

QByteArray DeviceIdentity::guid() const
{
    // Hashes the text just as the inventory gave it, so even a change of letter case would alter
    // the identifier.
    return QCryptographicHash::hash(machineUuid, QCryptographicHash::Sha256);
}

QByteArray DeviceIdentity::oldGuid() const
{
    return QCryptographicHash::hash(hardwareFingerprint, QCryptographicHash::Sha256);
}

QString DeviceIdentity::description() const
{
    return QStringLiteral("User name: ") + userName + QLatin1Char('\n')
        + QStringLiteral("Computer name: ") + computerName + QLatin1Char('\n')
        + QStringLiteral("OS: ") + QString::fromUtf8(osCaption);
}
