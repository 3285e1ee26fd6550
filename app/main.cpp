#include "app/CrashHandler.h"
#include "app/DeviceIdentity.h"
#include "app/Locker.h"
#include "app/RestartAfterExit.h"
#include "app/LogHandler.h"
#include "app/MetaTypes.h"
#include "app/ModelBinding.h"
#include "app/Wiring.h"
#include "core/AFKMonitor.h"
#include "core/AppDir.h"
#include "core/Crypto.h"
#include "core/DebugOutput.h"
#include "core/Deployment.h"
#include "core/DisplayScaling.h"
#include "core/GlobalSettings.h"
#include "core/Helpers.h"
#include "core/ImageCache.h"
#include "core/Resources.h"
#include "core/Translations.h"
#include "core/TrustAnchor.h"
#include "model/Tester.h"
#include "core/platform/ClockChangeWatcher.h"
#include "core/platform/ProcessSetup.h"
#include "core/platform/ScreenDpi.h"
#include "core/platform/SessionLock.h"
#include "core/platform/TerminationSignals.h"
#include "model/StickerManager.h"
#include "protocol/NetworkManager.h"
#include "storage/SQLiteManager.h"
#include "transport/files/FileTransferer.h"
#include "transport/ImageLinkChecker.h"
#include "transport/updater/Updater.h"
#include "ui/main/MainWindow.h"
#include "ui/main/OnScreenWindows.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <limits>
#include <memory>

namespace {

QPointer<MainWindow> s_mainWindow;
QPointer<Updater> s_updater;
QDateTime s_lastUpdateCheck;

// Display scaling, decided before the application object exists.
int applyDisplayScaling()
{
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    const QString exeDir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section('/', 0, -2);
    QSettings settings(exeDir + QStringLiteral("/settings.ini"), QSettings::IniFormat);
    if (settings.value("ignoreDPIScaling", true).toBool())
        return 100;
    ProcessSetup::makeDpiAware();
    const ScreenDpi::Dpi dpi = ScreenDpi::logicalDpi();
    const int scale = DisplayScaling::scaleFromDpi(dpi.x, dpi.y);
    const QString factor = DisplayScaling::scaleFactorText(scale);
    if (!factor.isEmpty())
        qputenv("QT_SCALE_FACTOR", factor.toLatin1());
    return scale;
}

void removeLeftovers()
{
    QDir dir;
    for (const QString& folder : {QStandardPaths::writableLocation(QStandardPaths::CacheLocation),
                                  appDir + "/img_cache", appDir + "/web_cache", appDir + "/messages"})
        dir.rmdir(folder);
    for (const char* file : {"/history", "/contacts", "/reply", "/sess.sqlite", "/log.log",
                             "/main.sqlite", "/newContact"})
        QFile::remove(appDir + QLatin1String(file));
}

void onUpdateCheckTimer()
{
    const QDateTime now = QDateTime::currentDateTime();
    if (!(now.addSecs(599) < s_lastUpdateCheck || s_lastUpdateCheck.addSecs(10) < now))
        return;
    if (s_mainWindow)
        QMetaObject::invokeMethod(s_mainWindow, "hideUpdateButton", Qt::QueuedConnection);
    if (s_updater)
        QMetaObject::invokeMethod(s_updater, "checkVersion", Qt::QueuedConnection);
    s_lastUpdateCheck = QDateTime::currentDateTime();
}

void onWorkerThreadStarted()
{
    qDebug() << "seed thread" << QThread::currentThreadId();
    installCrashStackForThread();
}

QtMessageHandler s_consoleHandler = nullptr;

// Every message goes to the debug log (while it is on); information,
// warnings and errors also reach the console.
void processMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    messageHandler(type, context, message);
    if (type != QtDebugMsg && s_consoleHandler)
        s_consoleHandler(type, context, message);
}

bool debugLogEnabled()
{
    if (!GlobalSettings::exists())
        return false;
    GlobalSettings* settings = GlobalSettings::instance();
    return settings && settings->writeDebugLogs();
}

// Runs a short event loop that ends the process 50 ms later.
int quitSoon(QApplication& app)
{
    QTimer::singleShot(50, &app, &QCoreApplication::quit);
    return app.exec();
}

void stopThread(QThread* thread)
{
    if (!thread || !thread->isRunning())
        return;
    thread->exit(0);
    if (!thread->wait(1000)) {
        thread->terminate();
        thread->wait(1000);
    }
}

// The process-wide services, torn down in a fixed order; the settings save last.
void destroySingletons()
{
    setDebugLogTarget(nullptr);
    ModelBinding::unbind();
    AFKMonitor::destroyInstance();
    FileTransferer::destroyInstance();
    NetworkManager::destroyInstance();
    StickerManager::destroyInstance();
    SQLiteManager::destroyInstance();
    GlobalSettings::destroyInstance();
    // What they handed to this thread's event loop as they went: it has ended.
    deleteDeferredObjects();
}

const QString kVersion = QStringLiteral("%1.%2.%3.%4").arg(1).arg(0).arg(2).arg(126);

// The options of the program, registered in this order after help and version.
struct CommandLine
{
    explicit CommandLine(QCommandLineParser& parser)
        : testServer({"t", "test_server"}, QCoreApplication::translate("main", "Connect to test server"),
                     "test_server")
        , clear({"c", "clear"}, QCoreApplication::translate("main", "clear update cache."))
        , force({"f", "force"}, QCoreApplication::translate("main", "force start copy of application"))
        , minimized({"m", "minimized"}, QCoreApplication::translate("main", "start minimized."))
        , debug({"d", "debug"}, QCoreApplication::translate("debug", "debug options enable"))
    {
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOptions({testServer, clear, force, minimized, debug});
    }
    QCommandLineOption testServer;
    QCommandLineOption clear;
    QCommandLineOption force;
    QCommandLineOption minimized;
    QCommandLineOption debug;
};

// Help, version and a malformed command line are answered without a display:
// a console application object serves them and the process ends there.
void handleInformationalOptions(int argc, char* argv[])
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser probe;
    const CommandLine probeOptions(probe);
    if (probe.parse(args) && !probe.isSet(QStringLiteral("help")) && !probe.isSet(QStringLiteral("help-all"))
        && !probe.isSet(QStringLiteral("version")))
        return;
    QCoreApplication console(argc, argv);
    QCoreApplication::setApplicationVersion(kVersion);
    QCommandLineParser parser;
    const CommandLine options(parser);
    parser.process(console); // prints and exits
}

// The application's look, names and font, once the application object exists.
void setUpApplication(QApplication& app, int scale)
{
    QFile styleFile(QStringLiteral(":/qss/mainstyle.css"));
    if (styleFile.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(styleFile.readAll()));
    else
        qWarning("The style sheet %s cannot be read", qPrintable(styleFile.fileName()));
    QCoreApplication::setOrganizationName(QStringLiteral("Varno"));
    QCoreApplication::setApplicationName(QStringLiteral("Varno"));
    appDir = QCoreApplication::applicationDirPath();
    removeLeftovers();
    QFont font = QApplication::font();
    if (font.pointSizeF() > 0)
        font.setPointSizeF(DisplayScaling::scaledPointSize(font.pointSizeF(), scale));
    QApplication::setFont(font);
    QApplication::setQuitOnLastWindowClosed(false);
    QCoreApplication::setApplicationVersion(kVersion);
    MetaTypes::registerAll();
}

// The log handler, then the start-up lines. The device GUID is not logged: it
// protects the session file.
void startLogging(const DeviceIdentity& identity, SQLiteManager* storage)
{
    setDebugLogEnabledSource(&debugLogEnabled);
    setDebugLogTarget(storage);
    s_consoleHandler = qInstallMessageHandler(processMessageHandler);
    // Debug messages reach only the debug log: while it is off none is built.
    GlobalSettings* settings = GlobalSettings::instance();
    DebugOutput::setEnabled(settings->writeDebugLogs());
    QObject::connect(settings, &GlobalSettings::debugLogsSwitched, &DebugOutput::setEnabled);
    qDebug() << "Start app, version: " << QCoreApplication::applicationVersion();
    qDebug() << identity.processorNames;
    qDebug() << identity.videoControllerNames;
    qDebug() << identity.osCaption;
    qDebug() << identity.computerName;
    qDebug() << identity.userName << identity.userNameError;
    qDebug() << appDir;
}

std::unique_ptr<Updater> makeUpdater(const QByteArray& guid)
{
    auto updater = std::make_unique<Updater>(QUrl(QStringLiteral("https://") + Deployment::defaultServerHost()));
    updater->setFileListPath(QStringLiteral("distributable-hashes"));
    updater->setUpdateFilesPath(QStringLiteral("distributable"));
    updater->addQueryItem(QStringLiteral("guid"), QString::fromLatin1(guid.toHex()));
    updater->addQueryItem(QStringLiteral("version"), QStringLiteral("2"));
    return updater;
}

// The server to connect to: the built-in host, or the test server named on
// the command line, which the file and sticker services and a restart after
// an update then use as well.
QUrl serverEndpoint(const QCommandLineParser& parser, const CommandLine& options, Updater* updater)
{
    if (!parser.isSet(options.testServer))
        return QUrl(QStringLiteral("wss://") + Deployment::defaultServerHost() + QStringLiteral(":443"));
    const QString testServer = parser.value(options.testServer);
    qDebug() << "Connect to test server" << testServer;
    updater->setRestartArguments({QStringLiteral("-t"), testServer});
    FileTransferer::instance()->setServerUrl(testServer);
    StickerManager::setServiceHost(testServer);
    return QUrl(QStringLiteral("wss://") + testServer);
}

// The storage service, and the protocol client (which builds the sticker and
// settings services) handed the storage and the device's identifiers. The
// hardware fingerprint is wiped once handed over.
NetworkManager* setUpServices(DeviceIdentity& identity, const QByteArray& guid)
{
    NetworkManager* nm = NetworkManager::instance();
    nm->setStorage(SQLiteManager::instance());
    nm->setGuid(guid);
    nm->setHardwareDeviceInfo(identity.computerName, identity.description());
    nm->setOldGuid(identity.oldGuid());
    identity.hardwareFingerprint.fill('\0');
    identity.hardwareFingerprint.clear();
    ModelBinding::bind(nm, SQLiteManager::instance(), FileTransferer::instance());
    return nm;
}

// The protocol client, the storage and the file service move to the worker
// thread, which starts; the storage opens its global database there.
void startWorker(QThread& workerThread, NetworkManager* nm, SQLiteManager* storage, const QByteArray& guid)
{
    workerThread.setObjectName(QStringLiteral("worker"));
    nm->moveToThread(&workerThread);
    storage->moveToThread(&workerThread);
    QMetaObject::invokeMethod(storage, "init", Qt::QueuedConnection);
    QMetaObject::invokeMethod(storage, "setGuid", Qt::QueuedConnection, Q_ARG(QByteArray, guid));
    FileTransferer::instance()->moveToThread(&workerThread);
    ImageLinkChecker::setAccessManager(FileTransferer::instance()->getAccessManager());
    ImageCache::setStore(storage);
    Wiring::connectServices(FileTransferer::instance(), StickerManager::instance());
    qDebug() << "main thread" << QThread::currentThreadId();
    QObject::connect(&workerThread, &QThread::started, &onWorkerThreadStarted);
    workerThread.start(QThread::InheritPriority);
}

} // namespace

int main(int argc, char* argv[])
{
    handleInformationalOptions(argc, argv);

    // 1. Process set-up.
    // No polling of network configurations: the longest interval a timer
    // takes (Qt warns about the -1 once used for "never").
    qputenv("QT_BEARER_POLL_TIMEOUT", QByteArray::number(std::numeric_limits<int>::max()));
    ProcessSetup::disableCriticalErrorDialogs();
    installCrashHandler();

    // 2. Hardware inventory.
    DeviceIdentity identity = DeviceIdentity::collect();
    initOpenSslThreads();

    // 3. Display scaling, then the application object.
    const int scale = applyDisplayScaling();
    QApplication app(argc, argv);
    OnScreenWindows onScreen;
    app.installEventFilter(&onScreen);
    TrustAnchor::installAsQtDefault();
    Resources::init();
    setUpApplication(app, scale);

    // 12. Command line.
    QCommandLineParser parser;
    const CommandLine options(parser);
    parser.process(app);

    // 13. Device identifiers; the storage service, and the protocol client
    // (which builds the sticker and settings services) handed the storage.
    QByteArray guid = identity.guid();
    SQLiteManager* storage = SQLiteManager::instance();
    NetworkManager* nm = setUpServices(identity, guid);

    // 14. Log handler and start-up log.
    startLogging(identity, storage);

    // 15. Single instance.
    Locker locker(appDir + QStringLiteral("/messanger.lock"));
    locker.setServerName(Locker::serverNameFor(QCoreApplication::applicationFilePath()));
    QLocalSocket probe;
    const Translations translations(GlobalSettings::instance()->language(), appDir);
    const Locker::StartResult start = locker.lockOrActivate(&probe);
    if (start != Locker::StartResult::Locked) {
        if (start == Locker::StartResult::Activated)
            qInfo("Successfully activated");
        else
            qInfo("Fatal error: sync file is lock, but no other copy of application found");
        const int rc = quitSoon(app);
        destroySingletons();
        return rc;
    }

    // 16. Debug tools.
    if (parser.isSet(options.debug))
        Tester::init(true);

    // 17. Worker thread.
    QThread workerThread;
    startWorker(workerThread, nm, storage, guid);

    // 18. Main window.
    auto* mainWindow = new MainWindow();
    s_mainWindow = mainWindow;
    Wiring::connectMainWindow(mainWindow, {nm, storage, FileTransferer::instance(),
                            StickerManager::instance()});
    Wiring::connectProcess(mainWindow, nm, &locker, &workerThread);
    RestartAfterExit restart(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1));
    Wiring::connectRestart(mainWindow, &restart);

    // 19. Updater.
    std::unique_ptr<Updater> updater = makeUpdater(guid);
    s_updater = updater.get();
    QMetaObject::invokeMethod(updater.get(), "submitInstalled", Qt::QueuedConnection);
    s_lastUpdateCheck = QDateTime::currentDateTime();
    QTimer updateCheckTimer;
    QObject::connect(&updateCheckTimer, &QTimer::timeout, &onUpdateCheckTimer);
    Wiring::connectUpdater(updater.get(), mainWindow, nm);

    // 20. Endpoint.
    const QUrl endpoint = serverEndpoint(parser, options, updater.get());
    QMetaObject::invokeMethod(nm, "open", Qt::QueuedConnection, Q_ARG(QUrl, endpoint));

    // 21. Final set-up. A termination signal (the end of the desktop
    // session, or kill) quits through the normal chain from here on.
    TerminationSignals terminationSignals;
    SessionLock sessionLock;
    ClockChangeWatcher clockWatcher;
    Wiring::connectDesktop(mainWindow, {&sessionLock, &clockWatcher, &terminationSignals});
    locker.listen();
    AFKMonitor::installInputHooks();
    guid.fill('\0');
    guid.clear();
    updater->start();
    updateCheckTimer.start(600000);
    qDebug() << "app path" << appDir;

    // 22. Event loop.
    app.exec();

    // 23. Shutdown.
    ImageCache::stopThread();
    stopThread(&workerThread);
    updateCheckTimer.stop();
    updater.reset();
    cleanupOpenSslThreads();
    destroySingletons(); // saves the settings
    locker.release();
    return restart.launchIfRequested() ? 0 : 1;
}
