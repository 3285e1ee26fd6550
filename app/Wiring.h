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
// quit chain through the worker thread.
void connectProcess(MainWindow* window, NetworkManager* network, Locker* locker, QThread* worker);
// The desktop around the window: the session's lock and unlock, clock sets.
void connectDesktop(MainWindow* window, SessionLock* sessionLock, ClockChangeWatcher* clock);
// A restart asked for by the settings closes the window; the new copy starts
// at the end of the process.
void connectRestart(MainWindow* window, RestartAfterExit* restart);
void connectUpdater(Updater* updater, MainWindow* window, NetworkManager* network);

} // namespace Wiring
