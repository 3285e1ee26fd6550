#pragma once

#include "core/platform/HardwareInventory.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// What the hardware inventory yields at start-up, and the identifiers made of
// it: the device GUID (SHA-256 of the machine UUID), the previous device GUID
// (SHA-256 of the hardware fingerprint) and the device description.
class DeviceIdentity
{
public:
    QByteArray hardwareFingerprint;    // processor, disk drives, BIOS, base board rows
    QByteArray processorNames;
    QByteArray videoControllerNames;
    QByteArray osCaption;
    QByteArray machineUuid;
    QString computerName;
    QString userName;
    int userNameError = 0;             // 0, or the errno of the failed user look-up

    // Runs the inventory queries in their fixed order.
    static DeviceIdentity collect(const HardwareInventory& inventory = HardwareInventory());

    // One query: appends, per object, the values of the listed properties
    // (ints as decimal text, strings as UTF-8, anything else nothing) without
    // separators. A row is left out when its "MediaType" contains "Removable",
    // its "InterfaceType" contains "USB" or "SCSI", or its "Model" contains
    // "Virtual". Returns false when the class gave no answer at all.
    static bool getWmiData(const HardwareInventory& inventory, QByteArray& out,
                           const QString& className, const QStringList& properties);
    static void appendRows(QByteArray& out, const QList<HardwareInventory::Object>& objects,
                           const QStringList& properties);

    QByteArray guid() const;        // 32 raw bytes
    QByteArray oldGuid() const;     // 32 raw bytes
    // "User name: …\nComputer name: …\nOS: …"
    QString description() const;
};
