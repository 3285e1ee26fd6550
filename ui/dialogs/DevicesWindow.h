#pragma once

#include <QWidget>

class QAction;
class QKeyEvent;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

// The account's devices in an 8-column table, with a context menu that
// deletes, logs out, locks or unlocks the device under the pointer and
// switches whether new devices may join the account; a device's name is
// edited in place. Password buffers leave it as new[] buffers that the
// receiver of the signal owns, wipes and frees.
class DevicesWindow : public QWidget
{
    Q_OBJECT
public:
    explicit DevicesWindow(QWidget* parent = nullptr);
    ~DevicesWindow() override;

    QTreeWidget* table() const { return deviceTree; }
    QMenu* menu() const { return deviceMenu; }
    qint64 menuDeviceId() const { return selectedDeviceId; }
    // Prepares the menu for the row at `pos` (viewport coordinates) without
    // showing it; the menu's actions then act on that row's device.
    void prepareMenu(const QPoint& pos);
    // Whether the account is signed in on the connection (on until told):
    // without it the menu's requests are off (they would be lost).
    void setServerReachable(bool reachable) { serverReachable = reachable; }

signals:
    void deleteDevice(uint id, char* passkey, int passkey_len);
    void lockDevice(uint id, char* passkey, int passkey_len);
    void unlockDevice(uint id);
    void closeSessionDevice(uint id);
    void lockAllDevices(bool disallow, char* passkey, int passkey_len);
    void changeDeviceName(qulonglong id, QString name);

public slots:
    void onDevicesUpdated();
    void onErrorDeviceUpdated();
    void setDeviceActivity(qlonglong id, bool online);
    void setDeviceSess(qlonglong id, bool loggedIn);
    void clear();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void onContextMenuRequest(const QPoint& pos);
    void onTreeWidgetItemDoubleClicked(QTreeWidgetItem* item, int column);
    void onItemChanged(QTreeWidgetItem* item);

private:
    void buildMenu();
    // The account password through the secure prompt: its length, and the
    // buffer in `out`; -1 when the prompt was cancelled or Varno went offline meanwhile.
    int askPassword(const QString& title, char** out);
    bool confirm(const QString& text);
    // The connection may have gone while the password or a question was
    // asked: then the request is not sent, and a box says so. False when offline.
    bool stillReachable();
    QTreeWidgetItem* rowOf(qlonglong id) const;
    void onDelete();
    // Asks for the password and emits the request for the menu's device.
    void withPassword(const QString& title, void (DevicesWindow::*request)(uint, char*, int));
    void onLock();
    void onUnlock();
    void onLogOut();
    void onPreventNewDevices(bool checked);

    QTreeWidget* deviceTree;
    QMenu* deviceMenu;
    qint64 selectedDeviceId = -1;
    bool serverReachable = true;
    QAction* deleteAction = nullptr;
    QAction* logOutAction = nullptr;
    QAction* lockAction = nullptr;
    QAction* unlockAction = nullptr;
    QAction* preventNewDevicesAction = nullptr;
};
