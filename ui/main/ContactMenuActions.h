#pragma once

#include "model/Chat.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSharedPointer>

#include <functional>

class ContactListPage;
class CreateChatWindow;
class KeyPanels;
class QListWidgetItem;
class QWidget;

// What the contact list's context menu and keys do with the selected
// contacts: start a group chat with them, show their key panels, delete,
// rename and mute them; and the add-members dialog a group chat's window
// asks for. The requests leave as signals for the protocol client.
class ContactMenuActions : public QObject
{
    Q_OBJECT
public:
    // `signedIn` tells whether the account is connected and signed in;
    // `window` is the main window, parent of the questions asked.
    ContactMenuActions(ContactListPage* page, KeyPanels* panels, std::function<bool()> signedIn, QWidget* window);

    CreateChatWindow* addUserDialog() const;

signals:
    void deleteContact(qlonglong chatId);
    void changeMute(uint chatId, bool newMuteState);
    void customNicknameChanged(uint chatId, QString name);
    void createChat(QList<quint32> ids, QString name);
    void addUsersToChat(QList<quint32> ids, uint chatId);

public slots:
    void createGroupChat();
    void showUserKeyWidget();
    void onDeleteAction();
    void onRenameAction();
    void onItemChanged(QListWidgetItem* item);
    void muteContact();
    // Runs the add-members dialog for the group chat of `window` at `at`.
    void showAddUserDialog(QWidget* window, const QSharedPointer<Chat>& chat, QPoint at);
    // A new dialogue is offered to an open add-members dialog.
    void offerChat(const QSharedPointer<Chat>& chat);
    void closeAddUserDialog();

private:
    ContactListPage* m_page;
    KeyPanels* m_panels;
    std::function<bool()> m_signedIn;
    QWidget* m_window;
    QPointer<CreateChatWindow> m_addDialog;
};
