#pragma once

class FileTransferer;
class ClockChangeWatcher;
class Locker;
class MainWindow;
class NetworkManager;
class QThread;
class RestartAfterExit;
class SQLiteManager;
class SessionLock;
class StickerManager;
class TerminationSignals;
class Updater;

// Every connection between the services and the windows, made once at
// start-up, grouped by domain. The windows themselves know no service.
namespace Wiring {

struct Services
{
    NetworkManager* network = nullptr;
    SQLiteManager* storage = nullptr;
    FileTransferer* files = nullptr;
    StickerManager* stickers = nullptr;
};

void connectMainWindow(MainWindow* window, const Services& services);
// The window's place in the process: single-instance activation and the
// quit chain through the worker thread to the application's end.
void connectProcess(MainWindow* window, NetworkManager* network, Locker* locker, QThread* worker);
// The desktop around the window: the session's lock and unlock, clock sets,
// the end of the desktop session (commit data) and termination signals,
// which quit through the window's normal close.
struct Desktop
{
    SessionLock* sessionLock = nullptr;
    ClockChangeWatcher* clock = nullptr;
    TerminationSignals* termination = nullptr;
};
void connectDesktop(MainWindow* window, const Desktop& desktop);
// The services among themselves: the file service's renewed network access
// reaches the image link checks, the sticker packs' readiness the sticker widgets.
void connectServices(FileTransferer* files, StickerManager* stickers);
// A restart asked for by the settings closes the window; the new copy starts
// at the end of the process.
void connectRestart(MainWindow* window, RestartAfterExit* restart);
void connectUpdater(Updater* updater, MainWindow* window, NetworkManager* network);

} // namespace Wiring
