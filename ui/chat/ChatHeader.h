#pragma once

#include "model/User.h"

#include <QList>
#include <QSharedPointer>
#include <QWidget>

class Chat;
class ElidedButton;
class ElidedLabel;
class MemberList;
class QLabel;
class QPushButton;

// The top of a conversation window: the activity picture and the chat's title
// in one row, then the member count of a group (a button that shows the member
// list), the service label, the line saying messages could not be loaded,
// and the add-member button at the right. The trust
// button is made here too; no layout holds it, the header owns it.
class ChatHeader : public QWidget
{
    Q_OBJECT
public:
    explicit ChatHeader(QWidget* parent = nullptr);

    ElidedLabel* title() const { return m_title; }
    QPushButton* addUserButton() const { return m_addUserButton; }
    QPushButton* trustButton() const { return m_trustButton; }
    ElidedButton* membersButton() const { return m_membersButton; }
    MemberList* memberList() const { return m_memberList; }
    QLabel* serviceLabel() const { return m_serviceLabel; }
    QLabel* historyNotice() const { return m_historyNotice; }

    // Shows the chat as it is now: its name, whether its key is trusted, a
    // group's members or a dialogue's partner. Returns the activity the chat
    // stands at (the window's ActivityIcon order), which the window shows
    // through showActivity.
    int showChat(const Chat& chat);
    // The dialogue with the service's notifications: the header says so, and
    // the window takes no input.
    static bool isServiceChat(const Chat& chat);
    // Shows the picture of an activity (the window's ActivityIcon order) and
    // returns the window icon's path; empty, with no picture, for an unknown one.
    QString showActivity(int activity);
    void showTrust(bool trusted);
    // A group: its member count and its member list. The own account counts
    // too while it is a member (`member` false: it was removed from the group).
    void showGroup(const QList<QSharedPointer<User>>& members, bool member = true);
    void showDialogue();
    // Whether the chat's status lets the account add members to the group.
    void setMembersEditable(bool editable);
    // Empty: requests about the members can reach the server. Else adding and
    // removing members is off, and the add-member button shows the note.
    void setOfflineNote(const QString& note);
    // Whether the line saying that messages could not be loaded from the server shows.
    void showHistoryMissing(bool missing);

private:
    void applyEditable();

    QLabel* m_activityLabel;
    ElidedLabel* m_title;
    QPushButton* m_addUserButton;
    QPushButton* m_trustButton;
    ElidedButton* m_membersButton;
    MemberList* m_memberList;
    QLabel* m_serviceLabel;
    QLabel* m_historyNotice;
    QString m_offlineNote;
    bool m_membersEditable = true;
};
