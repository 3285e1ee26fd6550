// Pictures of the windows that say Varno is offline, of a refilled popup and
// of the devices' password prompt, taken of the whole screen (window manager
// frames included) into the folder given, in the language given:
//   DISPLAY=:N build/tests/ui/offline_screenshots FOLDER [en|ru]
// Not a test: for looking at under a window manager and on bare X.
#include "app/MetaTypes.h"
#include "core/AppDir.h"
#include "core/Resources.h"
#include "core/Translations.h"
#include "model/Chat.h"
#include "model/User.h"
#include "ui/dialogs/DevicesWindow.h"
#include "ui/main/ContactListPage.h"
#include "ui/main/MainWindow.h"
#include "ui/main/OnScreenWindows.h"
#include "ui/main/TrayPopupWidget.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// The user and the chat get the same id, so 7 stands both for bob and for the dialogue with him.
QSharedPointer<Chat> dialogue(uint id, const QString& login)
{
    auto user = QSharedPointer<User>::create();
    user->setId(id);
    user->setLogin(login);
    auto chat = QSharedPointer<Chat>::create(user);
    chat->setId(id);
    chat->setStatus(ChatStatus::Active);
    return chat;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Installed on the application object before any window is made, the filter gets the events of
    // every window from the start.
    OnScreenWindows onScreen;
    app.installEventFilter(&onScreen);
    Resources::init();
    MetaTypes::registerAll();
    QFile style(QStringLiteral(":/qss/mainstyle.css"));
    if (style.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(style.readAll()));
    // The directory is deleted when main returns, so nothing that the program writes below appDir
    // outlives the run.
    QTemporaryDir home;
    appDir = home.path();
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    const QString language = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("en");
    // Made before the first window, because tr() picks its text at the moment it is called and a
    // window built earlier would keep the untranslated one.
    const Translations translations(language, home.path());
    bool ok = true;
    // Pending paints are handled first, so the picture shows the current state. With "en", the
    // name "offline-main-menu" gives offline-main-menu-en.png. A failed save clears ok for good
    // but does not stop the later pictures.
    const auto shot = [&](const QString& name) {
        QApplication::processEvents();
        ok &= QGuiApplication::primaryScreen()->grabWindow(0).save(out.filePath(name + "-" + language + ".png"));
    };

    User::setMyLogin(QStringLiteral("alice"));
    User::setPinSet(true);
    // The order of the calls gives the state to be pictured: connected, logged in, two contacts
    // received, and only then the connection lost, so the window is offline but still has a list.
    auto w = std::make_unique<MainWindow>();
    w->move(20, 40);
    w->resize(300, 600);
    w->onConnected();
    w->setlogined(true);
    w->onContactListReceived({dialogue(7, QStringLiteral("bob")), dialogue(8, QStringLiteral("carol"))});
    w->show();
    w->onDisconnected();
    // The steps use page and program without a null check, so the main window must hold a contact
    // list page and a menu bar whose first entry has a menu.
    auto* page = w->findChild<ContactListPage*>();
    QMenu* program = w->findChild<QMenuBar*>()->actions().at(0)->menu();

    // Each step shows something, waits for the screen, takes it and goes on.
    QList<std::function<void()>> steps;
    // popup() returns at once, unlike exec(), so the timer chain goes on and the next step can
    // take the picture with the menu still open.
    steps << [&] { program->popup(w->mapToGlobal(QPoint(0, w->findChild<QMenuBar*>()->height()))); }
          << [&] {
                 shot(QStringLiteral("offline-main-menu"));
                 program->close();
                 page->list()->item(0)->setSelected(true);
                 // visualItemRect() answers in viewport coordinates, which is why the point is
                 // mapped to the screen through the viewport and not through the list.
                 const QPoint row = page->list()->visualItemRect(page->list()->item(0)).center();
                 page->prepareContextMenu(row);
                 page->contextMenu()->popup(page->list()->viewport()->mapToGlobal(row));
             }
          << [&] {
                 shot(QStringLiteral("offline-contact-menu"));
                 page->contextMenu()->close();
                 TrayPopupWidget* popups = w->popups();
                 popups->setTimeToClose(0);
                 // Six messages from different senders, ids 101 to 106, come in one go. The
                 // seventh has a step of its own, so it arrives 1200 ms later, when the first six
                 // have been dealt with.
                 for (int i = 1; i <= 6; ++i)
                     popups->showPopupFor(QVariant::fromValue(uint(100 + i)), QStringLiteral("p%1").arg(i),
                                          QStringLiteral("message %1").arg(i));
             }
          << [&] {
                 w->popups()->showPopupFor(QVariant::fromValue(200u), QStringLiteral("p68 Bartholomew Featherstonehaugh"),
                                           QStringLiteral("the newest message"));
             }
          << [&] {
                 shot(QStringLiteral("popup-refilled"));
                 w->popups()->clear();
             }
          << [&] {
                 // The steps before this one ran offline; the devices' prompt is pictured with the
                 // window connected and logged in again.
                 w->onConnected();
                 w->setlogined(true);
                 DevicesWindow* devices = w->devices();
                 devices->resize(900, 400);
                 devices->show();
                 devices->prepareMenu(QPoint());
                 // The timer is set before the action is triggered, because trigger() does not
                 // return until the prompt is closed. It fires inside the prompt's own loop, takes
                 // the picture and closes the prompt, which lets this step end.
                 QTimer::singleShot(1500, [&] {
                     shot(QStringLiteral("devices-password"));
                     if (QWidget* prompt = QApplication::activeModalWidget())
                         prompt->close();
                 });
                 devices->menu()->actions().last()->trigger(); // runs the prompt's loop
             }
          << [&] { app.quit(); };
    // The function sits behind a shared pointer so that it can name itself: each timer holds a
    // copy of the pointer and calls the function again with the next index.
    auto next = std::make_shared<std::function<void(int)>>();
    *next = [&, next](int i) {
        if (i >= steps.size())
            return;
        steps.at(i)();
        // The pause starts only when the step has returned. The devices step, which blocks for at
        // least 1500 ms, is therefore not overtaken by the step that quits.
        QTimer::singleShot(1200, [next, i] { (*next)(i + 1); });
    };
    QTimer::singleShot(1500, [next] { (*next)(0); });
    app.exec();
    // The main window is destroyed here, while the application object and the temporary directory
    // still exist.
    w.reset();
    return ok ? 0 : 1;
}
