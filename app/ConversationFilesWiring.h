#pragma once

class FileTransferer;
class GlobalSettings;
class MainWindow;
class NetworkManager;
class SQLiteManager;

// What the page of every conversation window reaches of the services:
// deletions on the server and in the database, cancelled transfers, and the
// download folder and picture setting its files use.
namespace ConversationFilesWiring {

void connect(MainWindow* window, NetworkManager* network, SQLiteManager* storage, FileTransferer* files);
void bindSettings(GlobalSettings* settings);

} // namespace ConversationFilesWiring
