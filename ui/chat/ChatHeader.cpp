/*
 * Builds the top of a conversation window and keeps it in step with the chat. showChat fills in
 * the name, the trust icon and a group's members, and returns a number for the chat's state; the
 * caller passes that number to showActivity, which uses it as an index into the picture table and
 * gives back the matching window icon. Whether members can be added or removed depends on two
 * stored values, which applyEditable combines after either one changes.
 */
#include "ui/chat/ChatHeader.h"

#include "core/Helpers.h"
#include "model/Chat.h"
#include "ui/chat/ChatWindow.h"
#include "ui/chat/ElidedButton.h"
#include "ui/chat/ElidedLabel.h"
#include "ui/chat/MemberList.h"
#include "ui/main/UiHelpers.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <iterator>

namespace {
// One activity's two pictures: the path handed back for the window's icon, and the one drawn
// beside the title.
struct ActivityImages
{
    const char* window;
    const char* label;
};

// The position is the activity number, so a new entry or a changed order here has to be matched in
// ChatWindow's numbering. Number 1 gives the two online pictures.
const ActivityImages kActivityImages[] = {
    {":/icons/panel-offline.png", ":/icons/user-offline.png"},
    {":/icons/panel-online.png", ":/icons/user-online.png"},
    {":/icons/panel-offline-empty.png", ":/icons/user-offline-empty.png"},
    {":/icons/panel-online-empty.png", ":/icons/user-online-empty.png"},
    {":/icons/panel-group.png", ":/icons/chat.png"},
    {":/icons/panel-group-gray.png", ":/icons/chat-gray.png"},
    {":/icons/panel-gray.png", ":/icons/user-gray.png"},
    {":/icons/main_icon.png", ":/icons/varnoIcon.png"},
};

// Makes a button without a parent, which it gets later from a layout or setParent. The explicit
// hide() matters: a child hidden this way stays hidden when its parent is shown, until someone
// calls show() on it.
QPushButton* headerButton(const QString& name, const QString& icon)
{
    auto* button = new QPushButton;
    button->setObjectName(name);
    button->setIcon(getScaledIcon(icon, QSize(32, 32)));
    button->setIconSize(QSize(32, 32));
    button->setCursor(Qt::PointingHandCursor);
    button->setContextMenuPolicy(Qt::CustomContextMenu);
    button->hide();
    return button;
}
} // namespace

ChatHeader::ChatHeader(QWidget* parent)
    : QWidget(parent)
    , m_activityLabel(new QLabel)
    , m_title(new ElidedLabel)
    , m_addUserButton(headerButton(QStringLiteral("addUserButton"), QStringLiteral(":/icons/add-user.png")))
    , m_trustButton(headerButton(QStringLiteral("trustedButton"), QStringLiteral(":/icons/key-warning.png")))
    , m_membersButton(new ElidedButton)
    , m_memberList(new MemberList)
    , m_serviceLabel(new QLabel)
    , m_historyNotice(new QLabel)
{
    setObjectName(QStringLiteral("headerChatWidget"));
    setMinimumHeight(50);

    m_activityLabel->setObjectName(QStringLiteral("activityLabel"));
    m_activityLabel->setProperty("type", QStringLiteral("basic"));
    m_activityLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_activityLabel->setContentsMargins(0, 10, 5, 0);

    // Plain text, so a chat name with tags in it shows as typed.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setProperty("type", QStringLiteral("basic"));
    m_title->setCursor(Qt::PointingHandCursor);
    QFont titleFont = QApplication::font();
    titleFont.setPixelSize(23);
    titleFont.setFamily(QStringLiteral("Segoe UI Light"));
    m_title->setFont(titleFont);

    m_addUserButton->setStyleSheet(QStringLiteral("margin-top: 20px"));
    // The layouts below give the other widgets their parent; this button is in none of them, so it
    // gets its parent here and is deleted with the header.
    m_trustButton->setParent(this);
    m_trustButton->setToolTip(
        tr("You shoud verify key of this user and make him \"trusted\" to remove this warning.\n"
           "Security of your conversation is not guaranteed until you do this."));

    m_membersButton->setObjectName(QStringLiteral("chatMembers"));
    m_membersButton->setCursor(Qt::PointingHandCursor);
    // While the button is not checkable, a click reports "unchecked", and the connection at the
    // end of this constructor turns that into a hidden list. showGroup makes it checkable once
    // there are members.
    m_membersButton->setCheckable(false);
    m_membersButton->hide();
    m_memberList->hide();
    m_serviceLabel->setTextFormat(Qt::PlainText);
    m_serviceLabel->setText(tr("              Service notifications"));
    m_serviceLabel->hide();
    m_historyNotice->setObjectName(QStringLiteral("historyNotice"));
    m_historyNotice->setTextFormat(Qt::PlainText);
    m_historyNotice->setWordWrap(true);
    m_historyNotice->setContentsMargins(19, 2, 0, 0);
    m_historyNotice->setText(
        tr("Some messages could not be loaded from the server. They will be loaded again later."));
    m_historyNotice->hide();

    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(19, 10, 0, 0);
    titleRow->addWidget(m_activityLabel);
    titleRow->addWidget(m_title, 100, Qt::AlignTop);
    titleRow->addStretch();
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(titleRow);
    column->setAlignment(titleRow, Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(m_membersButton, 0, Qt::AlignTop);
    column->addWidget(m_serviceLabel, 0, Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(m_historyNotice, 0, Qt::AlignTop);
    column->addSpacing(5);
    column->addWidget(m_memberList);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(column, 100);
    outer->addWidget(m_addUserButton, 0, Qt::AlignTop);

    // The checked state goes straight to setVisible, so the first click on a checkable button
    // opens the list and the next one closes it.
    connect(m_membersButton, &QPushButton::clicked, m_memberList, &QWidget::setVisible);
}

// The order of the tests decides the result. A group returns first; a removed or declined dialogue
// is Inactive even if the partner is online; the service dialogue comes before the online test, so
// it is Service whether online or not. What is left is Active or still pending, each split by
// online: a pending request to an online user gives OnlinePending.
int ChatHeader::showChat(const Chat& chat)
{
    m_title->setText(chat.getName());
    showTrust(chat.isTrusted());
    const ChatStatus status = chat.getStatus();
    if (chat.isGroup()) {
        const bool removed = status == ChatStatus::Removed;
        showGroup(chat.getParticipants().values(), !removed);
        return removed ? ChatWindow::GroupRemoved : ChatWindow::Group;
    }
    showDialogue();
    if (status == ChatStatus::Removed || status == ChatStatus::RequestDeclined)
        return ChatWindow::Inactive;
    const bool online = chat.isOnline();
    if (isServiceChat(chat))
        return ChatWindow::Service;
    if (status == ChatStatus::Active)
        return online ? ChatWindow::Online : ChatWindow::Offline;
    return online ? ChatWindow::OnlinePending : ChatWindow::OfflinePending;
}

bool ChatHeader::isServiceChat(const Chat& chat)
{
    constexpr quint32 kServiceUserId = 1;
    return !chat.isGroup() && chat.getUserId() == kServiceUserId;
}

QString ChatHeader::showActivity(int activity)
{
    // The size is unsigned, so it is cast to int for a signed comparison. With eight entries, 0 to
    // 7 are known; -1 and 8 give an empty pixmap, which clears the former picture.
    const bool known = activity >= 0 && activity < int(std::size(kActivityImages));
    // Scaled with the screen's pixel ratio, so the 16 by 16 picture stays sharp on dense displays.
    m_activityLabel->setPixmap(known ? UiHelpers::scaledPixmap(QString::fromLatin1(kActivityImages[activity].label),
                                                               QSize(16, 16), devicePixelRatioF())
                                     : QPixmap());
    return known ? QString::fromLatin1(kActivityImages[activity].window) : QString();
}

void ChatHeader::showTrust(bool trusted)
{
    m_trustButton->setIcon(getScaledIcon(
        trusted ? QStringLiteral(":/icons/key.png") : QStringLiteral(":/icons/key-warning.png"), QSize(32, 32)));
}

void ChatHeader::showGroup(const QList<QSharedPointer<User>>& members, bool member)
{
    const bool any = !members.isEmpty();
    m_membersButton->setCheckable(any);
    m_membersButton->setCursor(any ? Qt::PointingHandCursor : Qt::ArrowCursor);
    m_addUserButton->show();
    setMinimumHeight(70);
    // The participants come without the own account: three of them show as 4 while the account is
    // a member, and as 3 after it was removed.
    m_membersButton->setText(tr("    Number of users: %0").arg(members.size() + (member ? 1 : 0)));
    m_membersButton->show();
    m_memberList->setMembers(members);
}

void ChatHeader::showDialogue() { setMinimumHeight(60); }

void ChatHeader::setMembersEditable(bool editable)
{
    // Stored and not applied directly, so this call and setOfflineNote may come in either order
    // and neither undoes the other.
    m_membersEditable = editable;
    applyEditable();
}

void ChatHeader::setOfflineNote(const QString& note)
{
    m_offlineNote = note;
    applyEditable();
}

void ChatHeader::showHistoryMissing(bool missing) { m_historyNotice->setVisible(missing); }

void ChatHeader::applyEditable()
{
    // Adding needs both the permission and an empty note; removing depends on the note alone. With
    // the note "Offline" the button is disabled and shows "Offline" as its tooltip; an empty note
    // clears the tooltip and brings the stored permission back.
    m_addUserButton->setEnabled(m_membersEditable && m_offlineNote.isEmpty());
    m_addUserButton->setToolTip(m_offlineNote);
    m_memberList->setRemovable(m_offlineNote.isEmpty());
}
