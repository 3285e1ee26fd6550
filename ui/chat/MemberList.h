#pragma once

#include "model/User.h"

#include <QList>
#include <QSharedPointer>
#include <QWidget>

class FlowLayout;
class QAction;
class QPushButton;

// The row of a group chat's participants in the conversation window's header:
// one button per participant, each with its own context menu, laid out like
// words in a paragraph.
class MemberList : public QWidget
{
    Q_OBJECT
public:
    explicit MemberList(QWidget* parent = nullptr);

    // Replaces the buttons (the old ones are deleted later).
    void setMembers(const QList<QSharedPointer<User>>& members);
    QList<QPushButton*> buttons() const;
    // Whether "Delete user from chat" is offered (off while the request could
    // not reach the server).
    void setRemovable(bool removable);
    // The icon of a participant's button: the state of the own dialogue with them.
    static QString memberIcon(const User& user);

signals:
    void openChatWithUser(QSharedPointer<User> user);
    void removeRequested(quint32 userId);

private:
    QPushButton* makeButton(const QSharedPointer<User>& user);

    FlowLayout* m_layout;
    QList<QAction*> m_removals;
    bool m_removable = true;
};
