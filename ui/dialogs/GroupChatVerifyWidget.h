#pragma once

#include "model/Chat.h"
#include "model/User.h"

#include <QList>
#include <QPoint>
#include <QSharedPointer>
#include <QWidget>

class QTextBrowser;
class QVBoxLayout;

// The members of a group chat that publish a signing key, as buttons
// (unverified ones first): a click asks for that member's key comparison.
class GroupChatVerifyWidget : public QWidget
{
    Q_OBJECT
public:
    explicit GroupChatVerifyWidget(const QSharedPointer<Chat>& chat, QWidget* parent = nullptr);

    uint chatId() const { return m_chatId; }

signals:
    void showVerifyWindow(QSharedPointer<User> users, QPoint p);

public slots:
    void init(QList<QSharedPointer<User>> usres);

private:
    uint m_chatId = 0;
    QTextBrowser* infoBrowser;
    QVBoxLayout* usersLayout;
};
