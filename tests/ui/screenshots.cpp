// Renders the main window's pages into PNG files for the documentation:
//   ui_screenshots <output folder>
// scripts/screenshots runs it under Xvfb; with --hold it then keeps the
// contact page on screen until it is ended. It builds the real MainWindow with
// the real style sheets and drives it through its public slots, as the
// protocol client would.

#include "app/MetaTypes.h"
#include "core/AppDir.h"
#include "core/Resources.h"
#include "ui/chat/ElidedButton.h"
#include "ui/dialogs/LoginWindow.h"
#include "ui/dialogs/SecureLineEdit.h"
#include "ui/main/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

QString styleSheet(const QString& name)
{
    QFile file(QStringLiteral(":/qss/") + name);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

bool save(QWidget* window, const QString& folder, const QString& name)
{
    QApplication::processEvents();
    const QString path = QDir(folder).filePath(name);
    const bool ok = window->grab().save(path);
    qInfo("%s %s", ok ? "wrote" : "could not write", qPrintable(path));
    return ok;
}

void fillContacts(MainWindow& window)
{
    window.findChild<ElidedButton*>(QStringLiteral("profileButton"))->setText(QStringLiteral("alice"));
    auto* list = window.findChild<QListWidget*>(QStringLiteral("contactList"));
    const struct { const char* name; bool online; } rows[] = {
        {"Bob Marsh", true}, {"Carol (work)", true}, {"dave_k", false},
        {"Project Lantern", true}, {"Erin", false}, {"frank.o", false}};
    for (const auto& row : rows) {
        const QString icon = row.online ? ":/icons/user-online.png" : ":/icons/user-offline.png";
        list->addItem(new QListWidgetItem(QIcon(icon), QString::fromUtf8(row.name)));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        qWarning("usage: ui_screenshots <output folder>");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    QTemporaryDir programFolder;
    appDir = programFolder.path();
    Resources::init();
    MetaTypes::registerAll();
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.2.126"));
    app.setStyleSheet(styleSheet(QStringLiteral("mainstyle.css")));

    bool ok = true;
    {
        MainWindow window;
        window.onConnected();          // first connection: the window appears
        window.setlogined(false);      // no stored session: the login page
        ok &= save(&window, folder, QStringLiteral("login.png"));

        auto* login = window.findChild<LoginWindow*>();
        QTest::keyClicks(login->findChild<QLineEdit*>(), QStringLiteral("alice"));
        QTest::keyClicks(login->findChild<SecureLineEdit*>(), QStringLiteral("secret"));
        login->setAnswer(QStringLiteral("Wrong password"), false);
        ok &= save(&window, folder, QStringLiteral("login-answer.png"));

        window.setlogined(true);       // signed in: the contact list
        fillContacts(window);
        ok &= save(&window, folder, QStringLiteral("contacts.png"));

        app.setStyleSheet(styleSheet(QStringLiteral("mainstyle_dark.css")));
        ok &= save(&window, folder, QStringLiteral("contacts-dark.png"));
        window.setlogined(false);
        ok &= save(&window, folder, QStringLiteral("login-dark.png"));

        // With --hold the light contact page stays on screen for a capture
        // of the whole display, until the process is ended.
        if (ok && QCoreApplication::arguments().contains(QStringLiteral("--hold"))) {
            app.setStyleSheet(styleSheet(QStringLiteral("mainstyle.css")));
            window.setlogined(true);
            fillContacts(window);
            window.move(40, 40);
            QFile ready(QDir(folder).filePath(QStringLiteral(".ready")));
            QTimer::singleShot(500, &window, [&ready] { ready.open(QIODevice::WriteOnly); });
            return app.exec();
        }
        window.realClose();
    }
    return ok ? 0 : 1;
}
