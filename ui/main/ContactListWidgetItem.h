#pragma once

#include "model/Chat.h"
#include "model/Message.h"
#include "ui/main/ContactOrder.h"

#include <QListWidgetItem>
#include <QObject>
#include <QSharedPointer>

class QListWidget;

// One row of the contact list, bound to a chat: the chat's name (plain
// text), a status icon with a mute or not-in-list mark, and a bold name while
// something is unread or a contact request waits.
class ContactListWidgetItem : public QObject, public QListWidgetItem
{
    Q_OBJECT
public:
    explicit ContactListWidgetItem(QListWidget* view);
    ~ContactListWidgetItem() override;

    void setChat(const QSharedPointer<Chat>& chat);
    const QSharedPointer<Chat>& getChat() const { return m_chat; }
    bool contains(const QString& text) const;
    ContactSortKey sortKey() const;
    // Compares the keys taken by the last prepareSort.
    bool operator<(const QListWidgetItem& other) const override;
    // Takes the chat's present state as the key the next sort compares by,
    // in the search order when searchText is not empty.
    void prepareSort(const QString& searchText);
    // Orders the list's rows, highest first, after taking every row's key
    // once; a list already in order is left as it is. The search text is the
    // list's "searchStr" property while its "searchMode" is set. True when
    // rows moved.
    static bool sortList(QListWidget* list);
    void setMuted(bool muted);

signals:
    void needResort();

public slots:
    void updateData();
    void onMessageReceived(QSharedPointer<Message> message);
    void activate();
    void deactivate();
    void setBold();
    void clearBold();

private:
    void setWeight(int weight);
    bool isChatWithSelf() const;

    QListWidget* m_listWidget;
    QSharedPointer<Chat> m_chat;
    bool m_windowActive = false;
    ChatStatus m_lastStatus = ChatStatus::Initial;
    bool m_firstUpdate = true;
    ContactSortKey m_key;
    QString m_searchText;
};
