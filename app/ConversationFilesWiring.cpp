/*
 * Ties each chat window to the services once the main window announces it, and hands the chat
 * page's file settings functions that read the live settings. Both halves hold their targets
 * through QPointer, because windows open and settings are asked for long after these functions
 * have returned.
 */
#include "app/ConversationFilesWiring.h"

#include "core/GlobalSettings.h"
#include "protocol/NetworkManager.h"
#include "storage/SQLiteManager.h"
#include "transport/files/FileTransferer.h"
#include "ui/chat/ChatFileSettings.h"
#include "ui/chat/ChatPageActions.h"
#include "ui/chat/PagePictures.h"
#include "ui/chat/ChatWindow.h"
#include "ui/main/MainWindow.h"

#include <QPointer>

namespace ConversationFilesWiring {

void connect(MainWindow* window, NetworkManager* network, SQLiteManager* storage, FileTransferer* files)
{
    const QPointer<NetworkManager> nm(network);
    const QPointer<SQLiteManager> store(storage);
    const QPointer<FileTransferer> transfers(files);
    // Each service is looked at again for every new window, so one that is gone or was null simply
    // gets no connections. The main window as context ends this connection with it.
    QObject::connect(window, &MainWindow::chatWindowCreated, window, [nm, store, transfers](ChatWindow* chat) {
        // Queued calls run in the event loop of the receiver's thread, so the window does not wait
        // for them.
        constexpr auto queued = Qt::QueuedConnection;
        if (nm)
            QObject::connect(chat, &ChatWindow::removeMessages, nm.data(), &NetworkManager::removeMessages, queued);
        if (store) {
            QObject::connect(chat, &ChatWindow::removeLocalMessage, store.data(),
                             &SQLiteManager::removeMessageByLocalId, queued);
            QObject::connect(chat->pageActions()->pictures(), &PagePictures::imageCached, store.data(),
                             &SQLiteManager::updateMessageImageCache, queued);
        }
        if (transfers)
            QObject::connect(chat, &ChatWindow::transferCancel, transfers.data(), &FileTransferer::cancle, queued);
    });
}

void bindSettings(GlobalSettings* settings)
{
    const QPointer<GlobalSettings> s(settings);
    // Without settings the folder is an empty string and pictures are shown, while the two
    // link-image answers below both fall back to false.
    ChatFileSettings::bind([s] { return s ? s->downloadPath() : QString(); },
                           [s] { return !s || s->fShowImages(); });
    ChatFileSettings::bindLinkImages([s] { return s && s->fUrlImageDownload(); },
                                     [s] { return s && s->fEnableImageDownloadRestriction(); });
}

} // namespace ConversationFilesWiring
