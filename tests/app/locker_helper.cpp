// Uses the single-instance guard the way the program's start-up does:
//   locker_helper <program folder> [knocks]
// The lock file and the server name follow from the folder as they follow
// from the executable's path in the program. Prints one line per event.
#include "app/Locker.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QTimer>

#include <cstdio>

static void say(const QString& text)
{
    std::fputs(qPrintable(text + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2)
        return 64;
    const QString dir = args.at(1);
    const int knocks = args.size() > 2 ? args.at(2).toInt() : 61;

    Locker locker(dir + QStringLiteral("/messanger.lock"));
    locker.setServerName(Locker::serverNameFor(dir + QStringLiteral("/varno")));
    QLocalSocket probe;
    switch (locker.lockOrActivate(&probe, knocks)) {
    case Locker::StartResult::Activated:
        say(QStringLiteral("Successfully activated"));
        QTimer::singleShot(50, &app, &QCoreApplication::quit);
        return app.exec();
    case Locker::StartResult::NoAnswer:
        say(QStringLiteral("Fatal error: sync file is lock, but no other copy of application found"));
        QTimer::singleShot(50, &app, &QCoreApplication::quit);
        return app.exec();
    case Locker::StartResult::Locked:
        break;
    }
    QObject::connect(&locker, &Locker::ativate, [] { say(QStringLiteral("ativate")); });
    QObject::connect(&locker, &Locker::newData, [](const QString& text) { say(QStringLiteral("data:") + text); });
    say(locker.listen() ? QStringLiteral("running ") + locker.serverName() : QStringLiteral("listen failed"));
    return app.exec();
}
