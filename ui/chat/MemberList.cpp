#include "ui/chat/MemberList.h"

#include "core/Helpers.h"
#include "model/Chat.h"
#include "ui/chat/FlowLayout.h"

#include <QMenu>
#include <QPushButton>

MemberList::MemberList(QWidget* parent)
    : QWidget(parent)
    , m_layout(new FlowLayout(this, -1, -1, -1))
{
    m_layout->setContentsMargins(25, 0, 5, 10);
}

void MemberList::setMembers(const QList<QSharedPointer<User>>& members)
{
    m_removals.clear();
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    for (const QSharedPointer<User>& user : members) {
        if (user)
            m_layout->addWidget(makeButton(user));
    }
}

QList<QPushButton*> MemberList::buttons() const
{
    QList<QPushButton*> result;
    for (int i = 0; i < m_layout->count(); ++i) {
        if (auto* button = qobject_cast<QPushButton*>(m_layout->itemAt(i)->widget()))
            result << button;
    }
    return result;
}

QPushButton* MemberList::makeButton(const QSharedPointer<User>& user)
{
    auto* button = new QPushButton(user->getName(), this);
    button->setObjectName(QStringLiteral("userButton"));
    button->setContextMenuPolicy(Qt::CustomContextMenu);
    button->setIcon(getScaledIcon(memberIcon(*user), QSize(16, 16)));
    button->setIconSize(QSize(16, 16));
    // The menu belongs to its button and goes with it.
    auto* menu = new QMenu(button);
    const quint32 id = user->getId();
    QAction* removal = menu->addAction(tr("Delete user from chat"));
    removal->setEnabled(m_removable);
    m_removals << removal;
    connect(removal, &QAction::triggered, this, [this, id] { emit removeRequested(id); });
    connect(button, &QPushButton::customContextMenuRequested, menu,
            [button, menu](const QPoint& at) { menu->popup(button->mapToGlobal(at)); });
    const QWeakPointer<User> weak = user;
    connect(button, &QPushButton::clicked, this, [this, weak] {
        if (const QSharedPointer<User> u = weak.toStrongRef())
            emit openChatWithUser(u);
    });
    return button;
}

void MemberList::setRemovable(bool removable)
{
    m_removable = removable;
    for (QAction* removal : qAsConst(m_removals))
        removal->setEnabled(removable);
}

QString MemberList::memberIcon(const User& user)
{
    const QSharedPointer<Chat> dialogue = user.getChat().toStrongRef();
    const ChatStatus status = dialogue ? dialogue->getStatus() : ChatStatus::Removed;
    if (status == ChatStatus::Removed || status == ChatStatus::RequestDeclined || status == ChatStatus::NotInList)
        return QStringLiteral(":/icons/user-gray.png");
    if (status == ChatStatus::Active)
        return user.isOnline() ? QStringLiteral(":/icons/user-online.png") : QStringLiteral(":/icons/user-offline.png");
    return user.isOnline() ? QStringLiteral(":/icons/user-online-empty.png")
                           : QStringLiteral(":/icons/user-offline-empty.png");
}
