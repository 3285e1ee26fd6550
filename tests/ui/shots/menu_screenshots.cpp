// Pictures of the contact details window, the key picture and the about box,
// drawn offscreen into the folder given as the argument (docs/ keeps them):
//   QT_QPA_PLATFORM=offscreen build/tests/ui/menu_screenshots docs
#include "core/Resources.h"
#include "model/Chat.h"
#include "model/User.h"
#include "ui/dialogs/KeyGraph.h"
#include "ui/main/ContactInfo.h"
#include "ui/main/MainMenuActions.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QMessageBox>
#include <QTimer>

// Saves three pictures in turn and exits with 0 only if no save failed.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.2.126"));
    Resources::init();
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    // Gathered with &=, which still evaluates its right side after a failure, so one unwritable
    // picture does not stop the others.
    bool ok = true;

    auto partner = QSharedPointer<User>::create();
    partner->setId(7);
    partner->setLogin(QStringLiteral("bob"));
    // The angle brackets would be markup to a rich-text label, so the picture shows how the window
    // treats such a name.
    partner->setNickname(QStringLiteral("Bob <the builder>"));
    auto chat = QSharedPointer<Chat>::create(partner);
    chat->setCustomName(QStringLiteral("Bob from work"));
    ContactInfo info;
    info.setData(chat);
    info.show();
    ok &= info.grab().save(out.filePath(QStringLiteral("contact-details.png")));

    // Hashing a fixed text gives the same 32 bytes, and so the same key, on each run.
    KeyGraph key(QCryptographicHash::hash("example public key", QCryptographicHash::Sha256));
    ok &= key.picture().save(out.filePath(QStringLiteral("key-picture.png")));

    QWidget main;
    main.setGeometry(100, 100, 420, 600);
    MainMenuActions actions({&main}, [] { return true; }, [] { return false; });
    // Must be scheduled before showAbout(), which blocks while the box is open: the timer fires
    // inside that wait, grabs the box and closes it so that main() can go on.
    QTimer::singleShot(100, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            ok &= box->grab().save(out.filePath(QStringLiteral("about.png")));
            box->close();
        }
    });
    actions.showAbout();
    return ok ? 0 : 1;
}
