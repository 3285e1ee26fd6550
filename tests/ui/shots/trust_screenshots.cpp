// Pictures of the devices window, the new chat dialog and a group chat's
// member list under the program's style sheet, drawn offscreen into the folder
// given as the argument (docs/ keeps them):
//   QT_QPA_PLATFORM=offscreen build/tests/ui/trust_screenshots docs
#include "core/Resources.h"
#include "model/Chat.h"
#include "model/Device.h"
#include "model/User.h"
#include "ui/dialogs/CreateChatWindow.h"
#include "ui/dialogs/DevicesWindow.h"
#include "ui/dialogs/GroupChatVerifyWidget.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>

namespace {

// Everyone made here has this same fixed signing key, so whatever is drawn from it is the same in
// each run.
const QString kKey = QStringLiteral("0f0e0d0c0b0a09080706050403020100f0e0d0c0b0a090807060504030201000");

QSharedPointer<User> person(quint32 id, const QString& login, bool trusted = false)
{
    auto user = QSharedPointer<User>::create();
    user->setId(id);
    user->setLogin(login);
    user->setSigningKey(kKey);
    user->setTrusted(trusted);
    return user;
}

// The chat's id is the user's id plus 1000, so bob with id 7 gets chat 1007 and the two numbers
// cannot be mixed up in this small set.
QSharedPointer<Chat> dialogue(quint32 id, const QString& login)
{
    auto chat = QSharedPointer<Chat>::create(person(id, login));
    chat->setId(id + 1000);
    chat->setStatus(ChatStatus::Active);
    return chat;
}

// Times are counted from a fixed moment, not from the clock, so the pictures do not change with
// the day they are taken. A device is created id hours after that moment, and "today" lies 40 days
// after it: daysAgo 3 gives a last authorization 37 days after the base. A daysAgo above 40 would
// fall before the base.
void addDevice(quint32 id, const QString& name, const QString& about, bool online, bool locked, qint64 daysAgo)
{
    const quint32 created = quint32(QDateTime(QDate(2026, 11, 2), QTime(9, 30)).toSecsSinceEpoch());
    auto device = QSharedPointer<Device>::create();
    device->setId(id);
    device->setName(name);
    device->setDescription(about);
    // Only an online device has an address, and the same flag makes it logged in, so those three
    // values cannot contradict each other.
    device->setIp(online ? QStringLiteral("127.0.0.1") : QString());
    device->setOnline(online);
    device->setLoggedIn(online);
    device->setLocked(locked);
    device->setTimeCreated(created + quint32(id * 3600));
    device->setTimeLastAuthorized(quint32(created + 86400 * (40 - daysAgo)));
    // The list belongs to User as a whole and not to a window, so it has to be filled before a
    // window is told to refresh from it.
    User::addMyDevice(device);
}

// Showing the widget and running the pending events lets its layout settle before it is drawn.
// grab() renders the widget itself rather than the screen, which is why this works on the
// offscreen platform. The result is false when the picture cannot be written.
bool save(QWidget& widget, const QDir& out, const QString& name)
{
    widget.show();
    QApplication::processEvents();
    return widget.grab().save(out.filePath(name));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Resources::init();
    QFile style(QStringLiteral(":/qss/mainstyle.css"));
    if (style.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(style.readAll()));
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    bool ok = true;

    User::setMyId(5);
    // This is the id of the first device added below, so "work laptop" is the device the program
    // runs on.
    User::setMyDeviceId(11);
    User::setNewDevicesAllowed(true);
    addDevice(11, QStringLiteral("work laptop"), QStringLiteral("Debian 12, x86_64"), true, false, 0);
    addDevice(12, QStringLiteral("home desktop"), QStringLiteral("Debian 12, x86_64"), false, false, 3);
    addDevice(14, QStringLiteral("old netbook"), QStringLiteral("Debian 11, i686"), false, true, 30);
    DevicesWindow devices;
    devices.resize(1200, 180);
    // The call carries no list, so it comes after the devices have been added to User.
    devices.onDevicesUpdated();
    ok &= save(devices, out, QStringLiteral("devices-window.png"));

    CreateChatWindow create(nullptr, false);
    for (const auto& chat : {dialogue(7, QStringLiteral("bob")), dialogue(8, QStringLiteral("carol")),
                             dialogue(9, QStringLiteral("dave")), dialogue(10, QStringLiteral("erin"))})
        create.addItem(chat);
    if (auto* title = create.findChild<QLineEdit*>(QStringLiteral("titleEdit")))
        title->setText(QStringLiteral("Weekend trip"));
    // Unlike the title field above, this list is used without a null check: the dialog must have a
    // child named candidateList.
    auto* candidates = create.findChild<QListWidget*>(QStringLiteral("candidateList"));
    for (const QString& login : {QStringLiteral("bob"), QStringLiteral("carol")}) {
        for (int i = 0; i < candidates->count(); ++i) {
            // Rows are found by the login kept under Qt::UserRole, so the order in which the
            // dialog sorts its candidates does not matter.
            if (candidates->item(i)->data(Qt::UserRole).toString() == login) {
                // The signal is emitted on the list's behalf, which runs the dialog's handler as a
                // click would, with no mouse position to work out. The break that follows limits
                // it to one click for each login.
                emit candidates->clicked(candidates->model()->index(i, 0));
                break;
            }
        }
    }
    ok &= save(create, out, QStringLiteral("new-chat-dialog.png"));

    // Bob is trusted while carol and dave are not, so one picture shows both kinds of member.
    auto group = QSharedPointer<Chat>::create(QList<QSharedPointer<User>>{
        person(7, QStringLiteral("bob"), true), person(8, QStringLiteral("carol")), person(9, QStringLiteral("dave"))});
    group->setId(60);
    group->setChatName(QStringLiteral("Weekend trip"));
    GroupChatVerifyWidget members(group);
    // No layout or window gives this widget a size, so it is fitted to its content before it is
    // drawn.
    members.adjustSize();
    ok &= save(members, out, QStringLiteral("member-list.png"));
    return ok ? 0 : 1;
}
