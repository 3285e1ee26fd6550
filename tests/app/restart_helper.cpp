// Restarts the way the program does after a language change:
//   restart_helper <program folder> [change <language>]
// Each copy takes the single-instance guard as start-up does and writes
// "<pid> <language>" to "<folder>/running-<pid>" while it runs. With
// "change", the copy stores the new language, asks for a restart and quits;
// the new copy starts after the settings are saved and the guard released.
#include "app/Locker.h"
#include "app/RestartAfterExit.h"
#include "core/AppDir.h"
#include "core/GlobalSettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QTimer>

#include <csignal>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2)
        return 64;
    appDir = args.at(1);
    // A new copy may outlive the pipe its first copy wrote to.
    std::signal(SIGPIPE, SIG_IGN);
    GlobalSettings* settings = GlobalSettings::instance();

    Locker locker(appDir + QStringLiteral("/messanger.lock"));
    locker.setServerName(Locker::serverNameFor(appDir + QStringLiteral("/varno")));
    QLocalSocket probe;
    const Locker::StartResult start = locker.lockOrActivate(&probe, 3);
    if (start != Locker::StartResult::Locked) {
        std::puts(start == Locker::StartResult::Activated ? "activated" : "no answer");
        GlobalSettings::destroyInstance();
        return 0;
    }
    locker.listen();
    const QString mark = appDir + QStringLiteral("/running-") + QString::number(app.applicationPid());
    QFile file(mark);
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray::number(app.applicationPid()) + ' ' + settings->language().toUtf8());
    file.close();

    RestartAfterExit restart(app.applicationFilePath(), {appDir});
    QObject::connect(&restart, &RestartAfterExit::requested, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    if (args.value(2) == QLatin1String("change")) {
        QTimer::singleShot(100, [settings, &restart, language = args.value(3)] {
            settings->setLanguage(language);
            restart.request();
        });
    }
    app.exec();
    QFile::remove(mark);
    GlobalSettings::destroyInstance(); // saves the settings
    locker.release();
    return restart.launchIfRequested() ? 0 : 1;
}
