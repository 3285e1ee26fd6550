#include "ui/main/ContactMenuActions.h"

#include "model/User.h"
#include "ui/dialogs/ChatTitleDialog.h"
#include "ui/dialogs/CreateChatWindow.h"
#include "ui/main/ContactListItem.h"
#include "ui/main/ContactListPage.h"
#include "ui/main/KeyPanels.h"
#include "ui/main/UiHelpers.h"

#include <QAction>
#include <QDebug>
#include <QGuiApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QScreen>

ContactMenuActions::ContactMenuActions(ContactListPage* page, KeyPanels* panels, std::function<bool()> signedIn,
                                       QWidget* window)
    : QObject(window)
    , m_page(page)
    , m_panels(panels)
    , m_signedIn(std::move(signedIn))
    , m_window(window)
{
    const ContactListPage::MenuActions& actions = page->menuActions();
    connect(actions.createChat, &QAction::triggered, this, &ContactMenuActions::createGroupChat);
    connect(actions.userInfo, &QAction::triggered, this, &ContactMenuActions::showUserKeyWidget);
    connect(actions.remove, &QAction::triggered, this, &ContactMenuActions::onDeleteAction);
    connect(actions.rename, &QAction::triggered, this, &ContactMenuActions::onRenameAction);
    connect(actions.mute, &QAction::triggered, this, &ContactMenuActions::muteContact);
    connect(page, &ContactListPage::renameRequested, this, &ContactMenuActions::onRenameAction);
    connect(page->list(), &QListWidget::itemChanged, this, &ContactMenuActions::onItemChanged);
}

CreateChatWindow* ContactMenuActions::addUserDialog() const
{
    return m_addDialog;
}

void ContactMenuActions::createGroupChat()
{
    if (!m_signedIn())
        return;
    ChatTitleDialog dialog(m_window);
    dialog.setWindowModality(Qt::WindowModal);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QList<quint32> ids;
    for (const QSharedPointer<Chat>& chat : m_page->selectedChats()) {
        if (chat->isGroup())
            break;
        const quint32 id = chat->getUserId();
        if (id != 0 && id != User::getMyId())
            ids.append(id);
    }
    emit createChat(ids, dialog.title());
}

void ContactMenuActions::showUserKeyWidget()
{
    for (const QSharedPointer<Chat>& chat : m_page->selectedChats())
        m_panels->showForChat(chat, m_window);
}

void ContactMenuActions::onDeleteAction()
{
    const QList<QSharedPointer<Chat>> chats = m_page->selectedChats();
    if (chats.isEmpty())
        return;
    QStringList names;
    for (const QSharedPointer<Chat>& chat : chats)
        names.append(chat->getName());
    const auto answer = QMessageBox::question(m_window, tr("Delete contacts?"),
                                              tr("Are you sure you want to remove %0?").arg(names.join(", ")),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer != QMessageBox::Yes)
        return;
    for (const QSharedPointer<Chat>& chat : chats)
        emit deleteContact(chat->getId());
    m_page->restartServerSearch();
}

void ContactMenuActions::onRenameAction()
{
    const QList<QListWidgetItem*> selected = m_page->list()->selectedItems();
    if (selected.isEmpty())
        return;
    QListWidgetItem* item = selected.first();
    qDebug() << "rename" << item->text() << item->data(Qt::UserRole).toString();
    m_page->list()->editItem(item);
}

void ContactMenuActions::onItemChanged(QListWidgetItem* item)
{
    const auto* row = dynamic_cast<const ContactListItem*>(item);
    if (!row || !row->getChat())
        return;
    const QSignalBlocker blocker(m_page->list());
    const QString text = item->data(Qt::UserRole).toString();
    if (text != row->getChat()->getName())
        emit customNicknameChanged(row->getChat()->getId(), text.simplified());
}

void ContactMenuActions::muteContact()
{
    for (const QSharedPointer<Chat>& chat : m_page->selectedChats())
        emit changeMute(chat->getId(), !chat->isMuted());
}

void ContactMenuActions::showAddUserDialog(QWidget* window, const QSharedPointer<Chat>& chat, QPoint at)
{
    if (!chat)
        return;
    m_addDialog = new CreateChatWindow(window, true);
    connect(m_page, &ContactListPage::resorted, m_addDialog, &CreateChatWindow::resort);
    for (const QSharedPointer<Chat>& candidate : m_page->chats())
        m_addDialog->addItem(candidate);
    QRect target(at, m_addDialog->size());
    if (const QScreen* screen = QGuiApplication::screenAt(at))
        target = UiHelpers::keptInside(target, screen->availableGeometry());
    m_addDialog->move(target.topLeft());
    m_addDialog->setExcludedIds(chat->getParticipants().keys());
    m_addDialog->setWindowModality(Qt::WindowModal);
    const int result = m_addDialog->exec();
    // The conversation window, and the dialog with it, may have gone meanwhile.
    if (!m_addDialog)
        return;
    if (result == QDialog::Accepted)
        emit addUsersToChat(m_addDialog->getIds(), chat->getId());
    m_addDialog->deleteLater();
}

void ContactMenuActions::offerChat(const QSharedPointer<Chat>& chat)
{
    if (m_addDialog)
        m_addDialog->addItem(chat);
}

void ContactMenuActions::closeAddUserDialog()
{
    if (m_addDialog)
        m_addDialog->close();
}
