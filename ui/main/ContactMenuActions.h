#pragma once

#include "model/Chat.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSharedPointer>

#include <functional>
#include <optional>

class ChatWindowRegistry;
class ContactListPage;
class CreateChatWindow;
class KeyPanels;
class QListWidgetItem;
class QWidget;

// What the contact list's context menu and keys do with the selected
// contacts: start a group chat with them, show their key panels, delete,
// rename and mute them, delete their history; and the add-members dialog a
// group chat's window asks for. The requests leave as signals for the protocol client.
class ContactMenuActions : public QObject
{
    Q_OBJECT
public:
    // `signedIn` tells whether the account is connected and signed in;
    // `window` is the main window, parent of the questions asked.
    ContactMenuActions(ContactListPage* page, KeyPanels* panels, std::function<bool()> signedIn, QWidget* window);

    CreateChatWindow* addUserDialog() const;
    // Gives the largest server message id stored for a chat (0 when none is
    // stored), nothing when it could not be read.
    using MaxServerIdSource = std::function<std::optional<quint64>(quint32)>;
    void setMaxServerIdSource(MaxServerIdSource source) { m_maxServerId = std::move(source); }

signals:
    // "Delete" was chosen on some contacts, before the question is asked.
    void deletionAsked();
    void deleteContact(qlonglong chatId);
    void changeMute(uint chatId, bool newMuteState);
    void customNicknameChanged(uint chatId, QString name);
    void createChat(QList<quint32> ids, QString name);
    void addUsersToChat(QList<quint32> ids, uint chatId);
    // Up to the server message id: on the server as well, or on this device only.
    void deleteHistory(uint chatId, qulonglong serverId);
    void deleteLocalHistory(uint chatId, qulonglong serverId);

public slots:
    void createGroupChat();
    void showUserKeyWidget();
    void onDeleteAction();
    void onRenameAction();
    void onItemChanged(QListWidgetItem* item);
    void muteContact();
    // Asks about each selected chat in turn; a cancelled question ends the run.
    // A chat whose newest stored id cannot be read gets an error and no deletion.
    void deleteHistories();
    // Runs the add-members dialog for the group chat of `window` at `at`.
    void showAddUserDialog(QWidget* window, const QSharedPointer<Chat>& chat, QPoint at);
    // Every conversation window made from now on shows its key panel and its
    // add-members dialog through this object.
    void followWindows(ChatWindowRegistry* registry);
    // A new dialogue is offered to an open add-members dialog.
    void offerChat(const QSharedPointer<Chat>& chat);
    void closeAddUserDialog();

private:
    ContactListPage* m_page;
    KeyPanels* m_panels;
    std::function<bool()> m_signedIn;
    QWidget* m_window;
    QPointer<CreateChatWindow> m_addDialog;
    MaxServerIdSource m_maxServerId;
};
