#pragma once

class FileTransferer;
class GlobalSettings;
class MainWindow;
class NetworkManager;
class SQLiteManager;

// What the page of every conversation window reaches of the services:
// deletions on the server and in the database, cancelled transfers, pictures
// kept for their messages, and the download folder and picture settings its
// files and links use.
namespace ConversationFilesWiring {

void connect(MainWindow* window, NetworkManager* network, SQLiteManager* storage, FileTransferer* files);
void bindSettings(GlobalSettings* settings);

} // namespace ConversationFilesWiring
