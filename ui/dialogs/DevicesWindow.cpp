/*
 * Shows the devices held by User as rows and turns menu choices and name edits into signals; the
 * requests themselves are left to the receivers. A refresh rebuilds the rows and stores each
 * device's id and locked state as item data, which the row look-up and the menu read back. Opening
 * the menu stores the device under the pointer in selectedDeviceId, and the handlers then act on
 * that id after a password prompt or a question. Code here that writes to rows blocks the tree's
 * signals first, because a changed item is taken as a rename by the user.
 */
#include "ui/dialogs/DevicesWindow.h"

#include "model/Device.h"
#include "model/User.h"
#include "ui/dialogs/SecureInputDialog.h"
#include "ui/main/MessageBoxes.h"

#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The order must match the header labels set in the constructor. Two columns also carry data under
// Qt::UserRole: IdColumn the bare device id, ActivityColumn the locked flag.
enum Column { IdColumn, ActivityColumn, LoggedInColumn, NameColumn, InfoColumn, IpColumn, LastLoginColumn, CreatedColumn };

// Takes seconds since the Unix epoch and gives local time: 86400 reads "02-01-1970 00:00:00" where
// local time is UTC. A 0 would still print a date, so the caller leaves the last login blank for
// it.
QString timeText(quint32 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().toString(QStringLiteral("dd-MM-yyyy hh:mm:ss"));
}

} // namespace

DevicesWindow::DevicesWindow(QWidget* parent)
    : QWidget(parent)
{
    setWindowFlags(windowFlags() | Qt::Window);
    setWindowTitle(tr("My devices"));
    resize(1200, 600);

    deviceTree = new QTreeWidget;
    deviceTree->setObjectName(QStringLiteral("deviceTree"));
    deviceTree->setHeaderLabels({tr("Device ID"), tr("Activity"), tr("Logged in"), tr("Device name"), tr("Device info"),
                                 tr("Last device IP"), tr("Last login time"), tr("Created")});
    deviceTree->setRootIsDecorated(false);
    deviceTree->setContextMenuPolicy(Qt::CustomContextMenu);
    deviceTree->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    deviceTree->setSelectionBehavior(QAbstractItemView::SelectRows);
    deviceTree->setSelectionMode(QAbstractItemView::SingleSelection);
    deviceTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(deviceTree, &QTreeWidget::customContextMenuRequested, this, &DevicesWindow::onContextMenuRequest);
    connect(deviceTree, &QTreeWidget::itemDoubleClicked, this, &DevicesWindow::onTreeWidgetItemDoubleClicked);
    // itemChanged also fires when code sets a cell, not just after an edit, so a new writer of row
    // data needs a QSignalBlocker like the ones below.
    connect(deviceTree, &QTreeWidget::itemChanged, this, &DevicesWindow::onItemChanged);
    connect(deviceTree, &QTreeWidget::itemExpanded, this, [this] { deviceTree->resizeColumnToContents(CreatedColumn); });

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(deviceTree);
    buildMenu();
}

DevicesWindow::~DevicesWindow()
{
    delete deviceMenu; // a window of its own, without a parent
}

// Escape closes the list; an edited name's editor takes its own Escape first.
void DevicesWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        close();
    else
        QWidget::keyPressEvent(event);
}

void DevicesWindow::buildMenu()
{
    deviceMenu = new QMenu;
    deleteAction = deviceMenu->addAction(tr("Delete device"), this, &DevicesWindow::onDelete);
    logOutAction = deviceMenu->addAction(tr("Log device out"), this, &DevicesWindow::onLogOut);
    lockAction = deviceMenu->addAction(tr("Lock device"), this, &DevicesWindow::onLock);
    unlockAction = deviceMenu->addAction(tr("Unlock device"), this, &DevicesWindow::onUnlock);
    preventNewDevicesAction = deviceMenu->addAction(tr("Prevent adding new devices to account"));
    preventNewDevicesAction->setCheckable(true);
    // triggered, unlike toggled, is not emitted by setChecked(), so the mark can follow the
    // account's setting without sending a request.
    connect(preventNewDevicesAction, &QAction::triggered, this, &DevicesWindow::onPreventNewDevices);
}

void DevicesWindow::onDevicesUpdated()
{
    // Without the blocker, filling the cells below would emit changeDeviceName for names nobody
    // edited. The view still updates, since the tree's model is a separate object whose signals go
    // on.
    const QSignalBlocker blocker(deviceTree);
    deviceTree->clear();
    // The action says "prevent", the flag says "allowed", so the mark is the opposite of the flag.
    preventNewDevicesAction->setChecked(!User::isNewDevicesAllowed());
    const quint32 ownId = User::getMyDeviceId();
    for (const QSharedPointer<Device>& device : User::getMyDevices()) {
        if (!device)
            continue;
        auto* row = new QTreeWidgetItem(deviceTree);
        QString id = QString::number(device->getId());
        // The mark for the own device wins: if it is locked too, only "(Current device)" is shown,
        // while the locked flag is still stored below.
        if (device->getId() == ownId)
            id += tr(" (Current device)");
        else if (device->isLocked())
            id += tr(" (Locked)");
        row->setText(IdColumn, id);
        row->setText(ActivityColumn, device->isOnline() ? tr("online") : tr("offline"));
        row->setText(LoggedInColumn, device->isLoggedIn() ? tr("Yes") : tr("No"));
        row->setText(NameColumn, device->getName());
        row->setText(InfoColumn, device->getDescription());
        row->setText(IpColumn, device->getIp());
        if (device->getTimeLastAuthorized() != 0)
            row->setText(LastLoginColumn, timeText(device->getTimeLastAuthorized()));
        row->setText(CreatedColumn, timeText(device->getTimeCreated()));
        // The visible id may carry a mark, as in "7 (Locked)", so the bare number is kept apart
        // for look-ups and requests.
        row->setData(IdColumn, Qt::UserRole, uint(device->getId()));
        row->setData(ActivityColumn, Qt::UserRole, device->isLocked());
        // The flag covers the whole row, but the view's own edit triggers are off; the
        // double-click handler opens the editor, and just for the name.
        row->setFlags(row->flags() | Qt::ItemIsEditable);
    }
    // Ids with their marks, names and times are read whole, not cut short.
    for (int column = 0; column < deviceTree->columnCount(); ++column)
        deviceTree->resizeColumnToContents(column);
}

void DevicesWindow::onErrorDeviceUpdated()
{
    // Choosing the action has already flipped its mark, so the setting held in User is put back
    // before the box opens.
    preventNewDevicesAction->setChecked(!User::isNewDevicesAllowed());
    MessageBoxes::exec(this, QMessageBox::Information, tr("Something went wrong"),
                       tr("Incorrect password. Please try again."), QMessageBox::Ok);
}

// Compares the stored id, not the shown text. Gives null when the device has no row, for instance
// after clear(), so callers must test the result.
QTreeWidgetItem* DevicesWindow::rowOf(qlonglong id) const
{
    for (int i = 0; i < deviceTree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = deviceTree->topLevelItem(i);
        if (row->data(IdColumn, Qt::UserRole).toLongLong() == id)
            return row;
    }
    return nullptr;
}

void DevicesWindow::setDeviceActivity(qlonglong id, bool online)
{
    const QSignalBlocker blocker(deviceTree);
    if (QTreeWidgetItem* row = rowOf(id)) {
        row->setText(ActivityColumn, online ? tr("online") : tr("offline"));
        // A device that is online must be logged in, but going offline does not log it out, so
        // that cell is left alone then.
        if (online)
            row->setText(LoggedInColumn, tr("Yes"));
    }
}

void DevicesWindow::setDeviceSess(qlonglong id, bool loggedIn)
{
    const QSignalBlocker blocker(deviceTree);
    if (QTreeWidgetItem* row = rowOf(id))
        row->setText(LoggedInColumn, loggedIn ? tr("Yes") : tr("No"));
}

void DevicesWindow::clear()
{
    const QSignalBlocker blocker(deviceTree);
    deviceTree->clear();
}

void DevicesWindow::prepareMenu(const QPoint& pos)
{
    // The menu acts on the device under the pointer; beside the rows no
    // device is meant, whatever was picked before.
    bool locked = true;
    // -1 stands for no device; the handlers that need one test for it and return.
    selectedDeviceId = -1;
    if (const QTreeWidgetItem* row = deviceTree->itemAt(pos)) {
        selectedDeviceId = row->data(IdColumn, Qt::UserRole).toLongLong();
        locked = row->data(ActivityColumn, Qt::UserRole).toBool();
    }
    // The own device is left out, so these four actions reach other devices only. With own id 3
    // and the pointer on locked device 7, delete, log out and unlock are on and lock is off; on
    // row 3 all four are off.
    const bool other = serverReachable && selectedDeviceId != -1 && selectedDeviceId != qint64(User::getMyDeviceId());
    preventNewDevicesAction->setEnabled(serverReachable);
    deleteAction->setEnabled(other);
    logOutAction->setEnabled(other);
    lockAction->setEnabled(other && !locked);
    unlockAction->setEnabled(other && locked);
}

void DevicesWindow::onContextMenuRequest(const QPoint& pos)
{
    prepareMenu(pos);
    // The position comes in viewport coordinates; mapping it from the tree itself would shift the
    // menu by the height of the header.
    deviceMenu->exec(deviceTree->viewport()->mapToGlobal(pos));
}

void DevicesWindow::onTreeWidgetItemDoubleClicked(QTreeWidgetItem* item, int column)
{
    if (column == NameColumn)
        deviceTree->editItem(item, NameColumn);
}

// Does not check which column changed: it relies on the blockers above to let just the user's name
// edits through. The name is passed on as typed, even when empty.
void DevicesWindow::onItemChanged(QTreeWidgetItem* item)
{
    emit changeDeviceName(item->data(IdColumn, Qt::UserRole).toULongLong(), item->text(NameColumn));
}

int DevicesWindow::askPassword(const QString& title, char** out)
{
    // The prompt wipes its field when it goes at the end of this call.
    SecureInputDialog dialog(this);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setTexts(title, tr("Enter your password to confirm this action"));
    // The connection is checked after the prompt because exec() runs an event loop in which it can
    // drop. The cancel test comes first, so a cancelled prompt does not bring up the offline box
    // as well.
    if (dialog.exec() != QDialog::Accepted || !stillReachable())
        return -1;
    return dialog.getSecureText(out);
}

bool DevicesWindow::confirm(const QString& text)
{
    QMessageBox box(this);
    box.setWindowModality(Qt::WindowModal);
    box.setWindowTitle(QStringLiteral("Varno"));
    box.setText(text);
    box.setStandardButtons(QMessageBox::Yes);
    QPushButton* no = box.addButton(QMessageBox::No);
    // Enter alone then answers No, so a hasty key press does not confirm.
    box.setDefaultButton(no);
    MessageBoxes::fitTitle(&box);
    box.exec();
    // Only a click on Yes counts; Escape or closing the box is a No. The connection is then
    // checked as in askPassword, and just for a Yes.
    return box.clickedButton() == box.button(QMessageBox::Yes) && stillReachable();
}

bool DevicesWindow::stillReachable()
{
    return MessageBoxes::stillOnline(this, serverReachable, tr("My devices"),
                                     tr("Varno is offline: nothing was changed. Try again once Varno is online."));
}

void DevicesWindow::onDelete()
{
    withPassword(tr("Delete deivce"), &DevicesWindow::deleteDevice);
}

void DevicesWindow::onLock()
{
    withPassword(tr("Lock deivce"), &DevicesWindow::lockDevice);
}

// The request is a pointer to one of the class's signals; signals are ordinary member functions,
// so calling through the pointer emits it. This lets delete and lock share the prompt.
void DevicesWindow::withPassword(const QString& title, void (DevicesWindow::*request)(uint, char*, int))
{
    if (selectedDeviceId == -1)
        return;
    // Copied before the prompt opens, so that the request goes to the device chosen then, even if
    // selectedDeviceId changes while the prompt's event loop runs.
    const uint id = uint(selectedDeviceId);
    char* password = nullptr;
    const int length = askPassword(title, &password);
    // Only a negative length means that nothing is sent; a length of 0 still emits the request.
    if (length >= 0)
        emit(this->*request)(id, password, length);
}

// Unlocking and logging out ask a plain question, while deleting and locking ask for the password.
void DevicesWindow::onUnlock()
{
    if (selectedDeviceId == -1)
        return;
    const uint id = uint(selectedDeviceId);
    if (confirm(tr("Do you want to unlock device %0\n").arg(id)))
        emit unlockDevice(id);
}

void DevicesWindow::onLogOut()
{
    if (selectedDeviceId == -1)
        return;
    const uint id = uint(selectedDeviceId);
    if (confirm(tr("Do you want to Log device out on device %0").arg(id)))
        emit closeSessionDevice(id);
}

void DevicesWindow::onPreventNewDevices(bool checked)
{
    // The argument is the state after the click. Allowing new devices again needs no password, so
    // the signal goes out with a null buffer and length 0.
    if (!checked) {
        emit lockAllDevices(false, nullptr, 0);
        return;
    }
    char* password = nullptr;
    const int length = askPassword(tr("Prevent adding new devices to account"), &password);
    // After a cancelled prompt or a lost connection the mark goes back to the setting in User, as
    // the click had already flipped it.
    if (length >= 0)
        emit lockAllDevices(true, password, length);
    else
        preventNewDevicesAction->setChecked(!User::isNewDevicesAllowed());
}
