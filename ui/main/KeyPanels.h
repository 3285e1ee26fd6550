#pragma once

#include "model/Chat.h"
#include "model/User.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSharedPointer>

class GroupChatVerifyWidget;
class KeyWidget;
class QWidget;

// The key comparison panels the main window opens: one panel per contact
// (reused while open, forgotten when closed) and one member list per group
// chat, each placed over the window that asked for it and whole on a screen.
class KeyPanels : public QObject
{
    Q_OBJECT
public:
    explicit KeyPanels(QObject* parent = nullptr);
    ~KeyPanels() override;

    // A dialogue shows its partner's panel; a group chat its member list.
    void showForChat(const QSharedPointer<Chat>& chat, QWidget* parent);
    void showForUser(const QSharedPointer<User>& user, QWidget* parent);
    KeyWidget* panelOf(uint userId) const;
    // Empty: trusting a contact can reach the server. Else every panel's
    // trust button, open or opened later, is off and shows the note.
    void setOfflineNote(const QString& note);
    GroupChatVerifyWidget* memberListOf(uint chatId) const;

    // Where a window of `size` goes: centred on `parent`, then moved the
    // least to lie inside `area` with 20 pixels to spare right and below.
    static QPoint placement(QSize size, const QRect& parent, const QRect& area);
    // Moves the shown window there, on the screen under the parent's centre.
    static void place(QWidget* window, QWidget* parent);

signals:
    void trustClicked(uint userId);

public slots:
    void closeAll();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMap<uint, QPointer<KeyWidget>> m_panels;
    QMap<uint, QPointer<GroupChatVerifyWidget>> m_memberLists;
    QString m_offlineNote;
};
