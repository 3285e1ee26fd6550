#include "ui/main/ContactListWidgetItem.h"

#include "model/User.h"
#include "ui/chat/ChatResources.h"

#include <QGuiApplication>
#include <QListWidget>
#include <QPainter>
#include <QPixmapCache>

namespace {

const int kNormal = 50;
const int kBold = 75;

QPixmap scaled16(const QString& path)
{
    const qreal ratio = qApp->devicePixelRatio();
    QPixmap pixmap = QPixmap(path).scaled(QSize(16, 16) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

QString statusIconPath(const Chat& chat)
{
    const ChatStatus status = chat.getStatus();
    if (chat.isGroup())
        return status == ChatStatus::Removed ? QStringLiteral(":/icons/chat-gray.png") : QStringLiteral(":/icons/chat.png");
    if (chat.getUserId() == 1)
        return QStringLiteral(":/icons/varnoIcon.png");
    if (status == ChatStatus::Removed || status == ChatStatus::RequestDeclined)
        return QStringLiteral(":/icons/user-gray.png");
    const bool active = status == ChatStatus::Active;
    if (chat.isOnline())
        return active ? QStringLiteral(":/icons/user-online.png") : QStringLiteral(":/icons/user-online-empty.png");
    return active ? QStringLiteral(":/icons/user-offline.png") : QStringLiteral(":/icons/user-offline-empty.png");
}

// The status icon with its mark, at the screen's pixel ratio.
QPixmap rowPicture(const QString& statusPath, const QString& markPath)
{
    QPixmap picture = scaled16(statusPath);
    if (!markPath.isEmpty()) {
        const qreal ratio = qApp->devicePixelRatio();
        QPixmap joined(QSize(32, 16) * ratio);
        joined.setDevicePixelRatio(ratio);
        joined.fill(Qt::transparent);
        QPainter painter(&joined);
        painter.drawPixmap(0, 0, picture);
        painter.drawPixmap(int(picture.width() / picture.devicePixelRatio()), 0, scaled16(markPath));
        painter.end();
        picture = joined;
    }
    return picture;
}

// The status icon, with a mark drawn right after it when there is one; the
// same picture when selected, so that selection does not tint it.
QIcon rowIcon(const QString& statusPath, const QString& markPath)
{
    // A handful of pictures serve every row: each is drawn once.
    const qreal ratio = qApp->devicePixelRatio();
    const QString cacheKey = QStringLiteral("contact-row:%1|%2|%3").arg(statusPath, markPath).arg(ratio);
    QPixmap picture;
    if (!QPixmapCache::find(cacheKey, &picture)) {
        picture = rowPicture(statusPath, markPath);
        QPixmapCache::insert(cacheKey, picture);
    }
    QIcon icon;
    icon.addPixmap(picture, QIcon::Normal);
    icon.addPixmap(picture, QIcon::Selected);
    return icon;
}

} // namespace

ContactListWidgetItem::ContactListWidgetItem(QListWidget* view)
    : QObject(view)
    , QListWidgetItem(view, 0)
    , m_listWidget(view)
{
    ChatResources::init(); // the status icons
}

ContactListWidgetItem::~ContactListWidgetItem() = default;

void ContactListWidgetItem::setChat(const QSharedPointer<Chat>& chat)
{
    if (m_chat) {
        m_chat->disconnect(this);
        for (const QSharedPointer<User>& user : m_chat->getParticipants())
            user->disconnect(this);
    }
    m_chat = chat;
    if (!m_chat)
        return;
    connect(m_chat.data(), &Chat::dataUpdated, this, &ContactListWidgetItem::updateData, Qt::QueuedConnection);
    connect(m_chat.data(), &Chat::messageReceived, this, &ContactListWidgetItem::onMessageReceived,
            Qt::QueuedConnection);
    if (!m_chat->isGroup()) {
        for (const QSharedPointer<User>& user : m_chat->getParticipants())
            connect(user.data(), &User::dataChanged, this, &ContactListWidgetItem::updateData, Qt::QueuedConnection);
    }
    updateData();
}

bool ContactListWidgetItem::isChatWithSelf() const
{
    return m_chat && !m_chat->isGroup() && m_chat->getUserId() == User::getMyId();
}

void ContactListWidgetItem::updateData()
{
    if (!m_chat)
        return;
    // The list reports no edit for changes made here.
    const QSignalBlocker blocker(m_listWidget);
    const QString name = m_chat->getName();
    setData(Qt::DisplayRole, name);
    setData(Qt::UserRole, name);
    const ChatStatus status = m_chat->getStatus();
    QString mark = m_chat->isMuted() ? QStringLiteral(":/icons/mute.png") : QString();
    switch (status) {
    case ChatStatus::Initial:
        if (m_chat->isGroup()) {
            deleteLater();
            return;
        } else {
            const QSharedPointer<User> partner = m_chat->getParticipant(m_chat->getUserId());
            const QString login = partner ? partner->getLogin() : User::getMyLogin();
            setData(Qt::DisplayRole, QObject::tr("%0  (%1) ").arg(name, login));
            setWeight(kNormal);
            mark = QStringLiteral(":/icons/not-in-list.png");
        }
        break;
    case ChatStatus::Active:
        setWeight(m_chat->getUnreadCount() != 0 ? kBold : kNormal);
        break;
    case ChatStatus::RequestReceived:
        setWeight(kBold);
        break;
    case ChatStatus::NotInList:
        deleteLater();
        break;
    default:
        break;
    }
    setIcon(rowIcon(statusIconPath(*m_chat), mark));
    if (!m_firstUpdate && status != m_lastStatus)
        emit needResort();
    m_lastStatus = status;
    m_firstUpdate = false;
}

void ContactListWidgetItem::onMessageReceived(QSharedPointer<Message> message)
{
    if (m_windowActive || (message && message->isMine() && !isChatWithSelf()))
        return;
    setWeight(kBold);
}

void ContactListWidgetItem::activate()
{
    m_windowActive = true;
    setWeight(m_chat && m_chat->getStatus() == ChatStatus::RequestReceived ? kBold : kNormal);
}

void ContactListWidgetItem::deactivate()
{
    m_windowActive = false;
}

void ContactListWidgetItem::setBold()
{
    setWeight(kBold);
}

void ContactListWidgetItem::clearBold()
{
    setWeight(kNormal);
}

void ContactListWidgetItem::setWeight(int weight)
{
    QFont f = m_listWidget->font();
    f.setWeight(weight);
    setFont(f);
}

void ContactListWidgetItem::setMuted(bool muted)
{
    if (!m_chat || m_chat->isMuted() == muted)
        return;
    m_chat->setMuted(muted);
    setIcon(rowIcon(statusIconPath(*m_chat), muted ? QStringLiteral(":/icons/mute.png") : QString()));
}

bool ContactListWidgetItem::contains(const QString& text) const
{
    if (text.isEmpty() || !m_chat)
        return true;
    const auto has = [&text](const QString& s) { return s.contains(text, Qt::CaseInsensitive); };
    const auto userMatches = [&has](const QSharedPointer<User>& user) {
        return user && (has(user->getLogin()) || has(user->getNickname()));
    };
    if (m_chat->isGroup()) {
        // A member is also found by the name given to the dialogue with them.
        const auto dialogueNameMatches = [&has](const QSharedPointer<User>& user) {
            const QSharedPointer<Chat> dialogue = user ? user->getChat().toStrongRef() : QSharedPointer<Chat>();
            return dialogue && has(dialogue->getCustomName());
        };
        for (const QSharedPointer<User>& user : m_chat->getParticipants())
            if (userMatches(user) || dialogueNameMatches(user))
                return true;
    } else if (userMatches(m_chat->getParticipant(m_chat->getUserId()))) {
        return true;
    }
    return has(data(Qt::DisplayRole).toString()) || has(m_chat->getName());
}

ContactSortKey ContactListWidgetItem::sortKey() const
{
    ContactSortKey key;
    key.hidden = listWidget() && isHidden();
    if (m_chat) {
        key.status = int(m_chat->getStatus());
        key.group = m_chat->isGroup();
        key.unread = m_chat->getUnreadCount() != 0;
        key.online = m_chat->isOnline();
        key.lastActive = qint64(m_chat->getLastActive());
        key.name = m_chat->getName();
    }
    return key;
}

bool ContactListWidgetItem::operator<(const QListWidgetItem& other) const
{
    const auto* row = dynamic_cast<const ContactListWidgetItem*>(&other);
    if (!row)
        return QListWidgetItem::operator<(other);
    if (!m_searchText.isEmpty())
        return ContactOrder::lessInSearch(m_key, row->m_key, m_searchText);
    return ContactOrder::lessNormal(m_key, row->m_key);
}

void ContactListWidgetItem::prepareSort(const QString& searchText)
{
    m_key = sortKey();
    m_searchText = searchText;
}

bool ContactListWidgetItem::sortList(QListWidget* list)
{
    const QString searchText =
        list->property("searchMode").toBool() ? list->property("searchStr").toString() : QString();
    const int count = list->count();
    for (int i = 0; i < count; ++i) {
        if (auto* row = dynamic_cast<ContactListWidgetItem*>(list->item(i)))
            row->prepareSort(searchText);
    }
    // Descending: no row may be less than the one below it.
    bool inOrder = true;
    for (int i = 0; i + 1 < count && inOrder; ++i)
        inOrder = !(*list->item(i) < *list->item(i + 1));
    if (inOrder)
        return false;
    list->sortItems(Qt::DescendingOrder);
    return true;
}
