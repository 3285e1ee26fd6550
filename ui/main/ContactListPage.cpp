#include "ui/main/ContactListPage.h"

#include "core/Helpers.h"
#include "model/Tester.h"
#include "ui/chat/ElidedButton.h"
#include "ui/main/ClearLineEdit.h"
#include "ui/main/ContactItemDelegate.h"
#include "ui/main/ContactListWidgetItem.h"
#include "ui/main/MenuNote.h"
#include "ui/main/MyProxyStyle.h"
#include "ui/main/UiHelpers.h"

#include <QDebug>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QListWidget>
#include <QMenu>
#include <QVBoxLayout>

namespace {

const char kUserOnline[] = ":/icons/user-online.png";
const char kUserOffline[] = ":/icons/user-offline.png";

QIcon icon16(const QString& path)
{
    return getScaledIcon(path, QSize(16, 16));
}

} // namespace

ContactListPage::ContactListPage(QWidget* parent)
    : QWidget(parent)
{
    setProperty("type", QStringLiteral("blue"));
    setObjectName(QStringLiteral("contactPage"));
    buildProfileButton();

    m_searchLine = new ClearLineEdit(icon16(QStringLiteral(":/icons/close_widget.png")));
    m_searchLine->setPlaceholderText(tr("Search"));
    m_searchLine->setObjectName(QStringLiteral("searchLine"));
    m_searchLine->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    m_searchButton = new ElidedButton(tr("Search in Varno"));
    m_searchButton->setProperty("type", QStringLiteral("basic"));
    m_searchButton->hide();
    m_searchButton->setCursor(Qt::PointingHandCursor);
    m_searchButton->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("contactList"));
    m_list->setViewMode(QListView::ListMode);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setEditTriggers(QAbstractItemView::EditKeyPressed);
    m_list->setUniformItemSizes(true);
    m_list->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    m_list->setIconSize(QSize(32, 16));
    m_list->setItemDelegate(new ContactItemDelegate(m_list));
    connect(m_list, &QListWidget::customContextMenuRequested, this, &ContactListPage::showContextMenu);
    connect(m_searchLine, &QLineEdit::textChanged, this, &ContactListPage::applySearch);
    connect(m_searchButton, &QPushButton::clicked, this, &ContactListPage::startServerSearch);
    m_list->viewport()->installEventFilter(this);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(m_profileButton);
    box->addWidget(m_searchLine);
    box->addWidget(m_searchButton);
    box->addWidget(m_list);

    m_searchTimer.setSingleShot(true);
    m_searchTimer.setInterval(300);
    connect(&m_searchTimer, &QTimer::timeout, this, [this] {
        if (m_serverReachable && m_searchLine->text().length() >= 2)
            emit serverSearchRequested(m_searchLine->text());
    });

    buildContextMenu();
}

ContactListPage::~ContactListPage()
{
    // The menus are windows of their own, without a parent; the profile
    // menu goes before its style.
    delete m_profileMenu;
    delete m_contextMenu;
}

void ContactListPage::paintEvent(QPaintEvent*)
{
    UiHelpers::paintStyledBackground(this);
}

void ContactListPage::buildProfileButton()
{
    m_profileButton = new ElidedButton(icon16(kUserOffline), QString());
    m_profileButton->setIconSize(QSize(16, 16));
    m_profileButton->setObjectName(QStringLiteral("profileButton"));
    m_profileMenu = new QMenu;
    QAction* online = m_profileMenu->addAction(icon16(kUserOnline), QStringLiteral("Online"));
    QAction* offline = m_profileMenu->addAction(icon16(kUserOffline), QStringLiteral("Offline"));
    m_profileMenuStyle = std::make_unique<MyProxyStyle>();
    m_profileMenu->setStyle(m_profileMenuStyle.get());
    m_profileButton->setMenu(m_profileMenu);
    connect(online, &QAction::triggered, this, &ContactListPage::onlineRequested);
    connect(offline, &QAction::triggered, this, &ContactListPage::offlineRequested);
    connect(m_profileButton, &QPushButton::clicked, m_profileButton, &QPushButton::showMenu);
}

void ContactListPage::buildContextMenu()
{
    // What the entries do comes with the contact actions (ContactMenuActions).
    m_contextMenu = new QMenu;
    m_offlineNote = new MenuNote(m_contextMenu);
    m_menuActions.createChat = m_contextMenu->addAction(tr("Create group chat"));
    m_menuActions.userInfo = m_contextMenu->addAction(tr("User info"));
    m_menuActions.remove = m_contextMenu->addAction(tr("Delete"));
    m_menuActions.rename = m_contextMenu->addAction(tr("Rename"));
    m_menuActions.mute = m_contextMenu->addAction(tr("Mute"));
    m_menuActions.deleteHistory = m_contextMenu->addAction(tr("Delete history"));
    if (Tester::isEnabled())
        addFloodActions();
}

void ContactListPage::addFloodActions()
{
    QAction* startFlood = m_contextMenu->addAction(QStringLiteral("Start flood"));
    QAction* stopFlood = m_contextMenu->addAction(QStringLiteral("Stop flood"));
    m_tester = new Tester(this);
    connect(startFlood, &QAction::triggered, this, [this] {
        m_tester->stop();
        m_tester->start(selectedChats(), 200);
    });
    connect(stopFlood, &QAction::triggered, m_tester, &Tester::stop);
}

bool ContactListPage::prepareContextMenu(QPoint pos)
{
    // Only over a row of the list itself, not over a server search result.
    const auto* row = dynamic_cast<const ContactListWidgetItem*>(m_list->itemAt(pos));
    if (!row || !row->getChat() || row->getChat()->getStatus() == ChatStatus::Initial)
        return false;
    bool anyMuted = false;
    bool anyUnmuted = false;
    // What asks the server is off offline, and the menu says why.
    const QString why = m_serverReachable ? QString() : tr("Varno is offline");
    for (QAction* request : {m_menuActions.createChat, m_menuActions.remove, m_menuActions.rename, m_menuActions.mute}) {
        request->setEnabled(m_serverReachable);
        request->setToolTip(why);
    }
    m_offlineNote->setText(why);
    for (const QSharedPointer<Chat>& chat : selectedChats()) {
        if (chat->isGroup())
            m_menuActions.createChat->setEnabled(false);
        (chat->isMuted() ? anyMuted : anyUnmuted) = true;
    }
    if (anyMuted && !anyUnmuted)
        m_menuActions.mute->setText(tr("Unmute"));
    else if (anyUnmuted && !anyMuted)
        m_menuActions.mute->setText(tr("Mute"));
    else
        m_menuActions.mute->setText(tr("Toggle mute"));
    return true;
}

void ContactListPage::showContextMenu(QPoint pos)
{
    if (prepareContextMenu(pos))
        m_contextMenu->exec(m_list->viewport()->mapToGlobal(pos));
}

void ContactListPage::restartServerSearch()
{
    if (m_serverSearchActive)
        m_searchTimer.start();
}

QList<QSharedPointer<Chat>> ContactListPage::selectedChats() const
{
    QList<QSharedPointer<Chat>> chats;
    for (const QListWidgetItem* item : m_list->selectedItems()) {
        const auto* row = dynamic_cast<const ContactListWidgetItem*>(item);
        if (row && row->getChat())
            chats.append(row->getChat());
    }
    return chats;
}

void ContactListPage::setProfileIcon(const QString& path)
{
    m_profileButton->setIcon(icon16(path));
}

void ContactListPage::setProfileText(const QString& text)
{
    m_profileButton->setText(text);
}

void ContactListPage::applyFont(QFont font)
{
    font.setPixelSize(14);
    m_profileButton->setFont(font);
    m_searchLine->setFont(font);
    font.setPixelSize(16);
    m_searchButton->setFont(font);
}

void ContactListPage::clear()
{
    m_list->clear();
    m_rows.clear();
    m_stale.clear();
    m_rebuilding = false;
    clearSearch();
    m_searchLine->clear();
}

QString ContactListPage::searchText() const
{
    return m_searchLine->text();
}

quint64 ContactListPage::rowKey(const Chat& chat)
{
    return chat.isGroup() ? (quint64(1) << 32) | chat.getId() : quint64(chat.getUserId());
}

void ContactListPage::addChat(const QSharedPointer<Chat>& chat)
{
    if (!chat)
        return;
    {
        const QSignalBlocker blocker(m_list);
        const quint64 key = rowKey(*chat);
        ContactListWidgetItem* row = m_rows.value(key);
        // A row bound to another chat since is not this chat's; a group has a
        // row of its own each time, but for the rebuild's rebinding.
        if (row && (!row->getChat() || rowKey(*row->getChat()) != key || row->listWidget() != m_list
                    || (chat->isGroup() && !m_stale.contains(row))))
            row = nullptr;
        if (!row) {
            row = newRow();
            m_rows.insert(key, row);
        }
        m_stale.remove(row);
        row->setFlags(row->flags() | Qt::ItemIsEditable);
        row->setChat(chat);
    }
    if (m_rebuilding)
        return;
    if (m_serverSearchActive)
        m_searchTimer.start();
    if (m_list->property("searchMode").toBool())
        applySearch(m_searchLine->text());
}

ContactListWidgetItem* ContactListPage::newRow()
{
    auto* row = new ContactListWidgetItem(m_list);
    connect(row, &ContactListWidgetItem::needResort, this, &ContactListPage::sort, Qt::QueuedConnection);
    return row;
}

void ContactListPage::clearRows()
{
    clearSearch();
    m_rebuilding = true;
    m_stale.clear();
    for (int i = 0; i < m_list->count(); ++i) {
        if (auto* row = dynamic_cast<ContactListWidgetItem*>(m_list->item(i)))
            m_stale.insert(row, row);
    }
}

void ContactListPage::finishRebuild()
{
    m_rebuilding = false;
    for (const QPointer<ContactListWidgetItem>& row : qAsConst(m_stale)) {
        if (!row || row->listWidget() != m_list)
            continue;
        // Out of the list at once; deleted at the next turn, since a row may be in a call.
        m_list->takeItem(m_list->row(row));
        row->deleteLater();
    }
    m_stale.clear();
    filterRows(m_searchLine->text());
    sort();
}

void ContactListPage::sort()
{
    ContactListWidgetItem::sortList(m_list);
    emit resorted();
}

void ContactListPage::applySearch(const QString& text)
{
    if (!text.isEmpty()) {
        m_searchButton->show();
        if (m_serverSearchActive) {
            m_searchButton->setText(tr("Searching..."));
            m_searchTimer.start();
        } else {
            m_searchButton->setText(tr("Search in Varno"));
        }
    } else {
        m_searchButton->hide();
        clearSearch();
    }
    m_list->setProperty("searchMode", !text.isEmpty());
    m_list->setProperty("searchStr", text);
    filterRows(text);
    sort();
}

void ContactListPage::filterRows(const QString& text)
{
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem* item = m_list->item(i);
        const auto* row = dynamic_cast<const ContactListWidgetItem*>(item);
        item->setHidden(row && !row->contains(text));
    }
    if (!text.isEmpty())
        QMetaObject::invokeMethod(this, &ContactListPage::selectFirst, Qt::QueuedConnection);
}

void ContactListPage::selectFirst()
{
    m_list->clearSelection();
    for (int i = 0; i < m_list->count(); ++i) {
        if (!m_list->item(i)->isHidden()) {
            m_list->setCurrentRow(i);
            return;
        }
    }
}

void ContactListPage::refreshRows()
{
    for (int i = 0; i < m_list->count(); ++i) {
        if (auto* row = dynamic_cast<ContactListWidgetItem*>(m_list->item(i)))
            row->updateData();
    }
}

void ContactListPage::activateRow(int position)
{
    const auto* row = dynamic_cast<const ContactListWidgetItem*>(m_list->item(position));
    if (row && row->getChat())
        emit chatActivated(row->getChat());
}

QList<QSharedPointer<Chat>> ContactListPage::chats() const
{
    QList<QSharedPointer<Chat>> all;
    for (int i = 0; i < m_list->count(); ++i) {
        const auto* row = dynamic_cast<const ContactListWidgetItem*>(m_list->item(i));
        if (row && row->getChat())
            all.append(row->getChat());
    }
    return all;
}

ContactListWidgetItem* ContactListPage::rowOf(const Chat& chat) const
{
    for (int i = 0; i < m_list->count(); ++i) {
        auto* row = dynamic_cast<ContactListWidgetItem*>(m_list->item(i));
        const Chat* bound = row ? row->getChat().data() : nullptr;
        if (bound && (chat.getId() != 0 ? bound->getId() == chat.getId() : bound->getUserId() == chat.getUserId()))
            return row;
    }
    return nullptr;
}

QList<QSharedPointer<Chat>> ContactListPage::selectedVisibleChats() const
{
    QList<QSharedPointer<Chat>> chats;
    for (const QListWidgetItem* item : m_list->selectedItems()) {
        const auto* row = dynamic_cast<const ContactListWidgetItem*>(item);
        if (row && row->getChat() && !item->isHidden())
            chats.append(row->getChat());
    }
    return chats;
}

void ContactListPage::stopServerSearch()
{
    m_searchTimer.stop();
}

void ContactListPage::setServerReachable(bool reachable)
{
    m_serverReachable = reachable;
    m_searchButton->setEnabled(reachable);
    m_searchButton->setToolTip(reachable ? QString() : tr("Varno is offline"));
    // A search under way was lost with the connection: it is asked again by hand.
    if (!reachable && m_serverSearchActive) {
        m_serverSearchActive = false;
        m_searchButton->setText(tr("Search in Varno"));
    }
}

void ContactListPage::startServerSearch()
{
    const QString text = m_searchLine->text();
    if (text.length() < 2 || !m_serverReachable)
        return;
    m_searchButton->setText(tr("Searching..."));
    m_serverSearchActive = true;
    emit serverSearchRequested(text);
}

void ContactListPage::showSearchResults(const QList<QSharedPointer<User>>& users)
{
    qDebug("void ContactListPage::showSearchResults(const QList<QSharedPointer<User>>&)");
    if (!m_serverSearchActive)
        return;
    m_searchButton->setText(tr("Search in Varno"));
    removeSearchRows();
    {
        const QSignalBlocker blocker(m_list);
        for (const QSharedPointer<User>& user : users) {
            if (!user)
                continue;
            auto chat = QSharedPointer<Chat>::create(user);
            chat->setStatus(ChatStatus::Initial);
            // Model objects live with the protocol client, whose thread made
            // the user; the chat joins it there.
            chat->moveToThread(user->thread());
            ContactListWidgetItem* row = newRow();
            row->setFont(font());
            row->setFlags(row->flags() & ~Qt::ItemIsEditable);
            row->setChat(chat);
        }
    }
    sort();
}

void ContactListPage::clearSearch()
{
    removeSearchRows();
    m_searchTimer.stop();
    m_serverSearchActive = false;
}

void ContactListPage::removeSearchRows()
{
    // Taken out of the list at once, so that a sort or a new answer never
    // meets them; deleted at the next turn, since a row may be in a call.
    for (int i = m_list->count() - 1; i >= 0; --i) {
        auto* row = dynamic_cast<ContactListWidgetItem*>(m_list->item(i));
        if (row && (!row->getChat() || row->getChat()->getStatus() == ChatStatus::Initial)) {
            m_list->takeItem(i);
            row->deleteLater();
        }
    }
}

bool ContactListPage::handleKey(QKeyEvent* event)
{
    const bool inSearch = m_searchLine->hasFocus();
    switch (event->key()) {
    case Qt::Key_Escape:
        m_searchLine->clear();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        bool anyShown = false;
        for (int i = 0; i < m_list->count() && !anyShown; ++i)
            anyShown = !m_list->item(i)->isHidden();
        if (m_searchButton->isVisible() && inSearch && !anyShown)
            m_searchButton->click();
        else
            emit openSelectedRequested();
        return true;
    }
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (!inSearch || m_list->count() == 0)
            return false;
        moveCurrent(event->key() == Qt::Key_Up ? -1 : 1);
        return true;
    case Qt::Key_Shift:
        if (!m_list->selectedItems().isEmpty())
            m_list->setSelectionMode(QAbstractItemView::ContiguousSelection);
        return true;
    case Qt::Key_Control:
        m_list->setSelectionMode(QAbstractItemView::MultiSelection);
        return true;
    case Qt::Key_F2:
        emit renameRequested();
        return true;
    default:
        return false;
    }
}

void ContactListPage::moveCurrent(int step)
{
    // Up scans from below the last row when none is current and ends on the
    // first row; Down goes back where it started when no row below is shown.
    const int count = m_list->count();
    const int start = m_list->currentRow();
    int row = start < 0 && step < 0 ? count : start;
    while (row + step >= 0 && row + step < count) {
        row += step;
        if (!m_list->item(row)->isHidden()) {
            m_list->setCurrentRow(row);
            return;
        }
    }
    if (step < 0)
        m_list->setCurrentRow(0);
    else if (start >= 0)
        m_list->setCurrentRow(start);
}

bool ContactListPage::eventFilter(QObject* watched, QEvent* event)
{
    // A plain left press, or any press beside the selection, ends a multiple
    // selection; a right click on a selected row keeps it for the menu.
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        const bool held = press->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
        const QListWidgetItem* item = m_list->itemAt(press->pos());
        const bool onSelection = item && item->isSelected();
        if (!held && (press->buttons() == Qt::LeftButton || !onSelection))
            m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    }
    return QWidget::eventFilter(watched, event);
}
