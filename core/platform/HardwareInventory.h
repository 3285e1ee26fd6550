#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariantHash>

// The hardware inventory behind the device identifiers, read from the Linux
// system files in place of the management-instrumentation classes. query()
// answers for the same class names and property names; a property is either a
// QString or an int, and is absent when its source is missing or is not
// readable by every user (serial numbers under /sys/class/dmi/id are root-only,
// so they are never read: root and an ordinary user must get the same ids).
//
//   Win32_Processor             /proc/cpuinfo, one object per physical package:
//                               Name, Manufacturer, MaxClockSpeed (MHz),
//                               L2CacheSize, L3CacheSize (KiB)
//   Win32_DiskDrive             /sys/block, virtual devices (loop, ram, zram,
//                               device mapper) excluded: Model, Manufacturer,
//                               SerialNumber, TotalHeads, TotalCylinders,
//                               MediaType, InterfaceType (USB, IDE, NVMe, SCSI)
//   Win32_BIOS                  /sys/class/dmi/id bios_*: Manufacturer,
//                               SMBIOSBIOSVersion, Version
//   Win32_BaseBoard             /sys/class/dmi/id board_*: Model, Manufacturer
//   Win32_VideoController       PCI devices of class 0x03: Name
//   Win32_OperatingSystem       os-release PRETTY_NAME: Caption
//   Win32_ComputerSystemProduct /etc/machine-id (or D-Bus's copy): UUID
//
// All paths are taken below a root folder, so tests can point the inventory
// at a fixture tree.
class HardwareInventory
{
public:
    using Object = QVariantHash;

    explicit HardwareInventory(const QString& root = QStringLiteral("/"));

    QString root() const { return m_root; }
    // The objects of one class in a stable order; an unknown class gives none.
    QList<Object> query(const QString& className) const;
    // The host name (/proc/sys/kernel/hostname).
    QString computerName() const;
    // The name of the user running the program; errorCode gets 0 or an errno value.
    static QString userName(int* errorCode = nullptr);

private:
    QString path(const QString& relative) const;
    // Trimmed text of a file that every user may read; null when it is not so.
    QString readPublic(const QString& relative) const;
    QList<Object> processors() const;
    QList<Object> diskDrives() const;
    QList<Object> dmiObject(const QList<QPair<QString, QString>>& fields) const;
    QList<Object> videoControllers() const;
    QList<Object> operatingSystem() const;
    QList<Object> computerSystemProduct() const;

    QString m_root;
};
