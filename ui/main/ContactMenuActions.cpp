/*
 * Turns choices made on the contact list into questions for the user and then into signals that
 * carry chat or user ids. Handlers that need the server ask m_signedIn first, and those that open
 * a question ask it again afterwards, because exec() runs an event loop in which the connection
 * can drop. Renaming takes two steps: onRenameAction opens the row's editor, and the list's
 * itemChanged brings the result to onItemChanged. The add-members dialog stays in m_addDialog
 * while it runs, which lets offerChat and closeAddUserDialog reach it.
 */
#include "ui/main/ContactMenuActions.h"

#include "model/User.h"
#include "ui/chat/ChatWindow.h"
#include "ui/dialogs/ChatTitleValidator.h"
#include "ui/dialogs/CheckBoxDialog.h"
#include "ui/dialogs/CreateChatWindow.h"
#include "ui/dialogs/MyDialog.h"
#include "ui/main/ContactListWidgetItem.h"
#include "ui/main/ChatWindowRegistry.h"
#include "ui/main/ContactListPage.h"
#include "ui/main/KeyPanels.h"
#include "ui/main/MessageBoxes.h"
#include "ui/main/UiHelpers.h"

#include <QAction>
#include <QDebug>
#include <QGuiApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QScreen>

// signedIn must hold a callable: the handlers call it without testing it, and an empty
// std::function throws.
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
    connect(actions.deleteHistory, &QAction::triggered, this, &ContactMenuActions::deleteHistories);
    connect(page, &ContactListPage::renameRequested, this, &ContactMenuActions::onRenameAction);
    // itemChanged reports other data changes in a row besides a finished rename, so the slot has
    // to sort them out.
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
    MyDialog dialog(m_window);
    dialog.setTexts(tr("Create chat"), tr("Chat title:"));
    dialog.setValidator(new ChatTitleValidator);
    dialog.setWindowModality(Qt::WindowModal);
    // The second m_signedIn() runs only after an accepted dialog, so it tells the state at that
    // moment and not the one from before the question.
    if (dialog.exec() != QDialog::Accepted
        || !MessageBoxes::stillOnline(
            m_window, m_signedIn(), tr("Create chat"),
            tr("Varno is offline: the chat was not created. Create it once Varno is online.")))
        return;
    QList<quint32> ids;
    for (const QSharedPointer<Chat>& chat : m_page->selectedChats()) {
        if (chat->isGroup())
            break;
        // Zero and the account's own id are left out: from partners 7, 0 and oneself the list is
        // just 7. It may end up empty, and the signal is still sent.
        const quint32 id = chat->getUserId();
        if (id != 0 && id != User::getMyId())
            ids.append(id);
    }
    // Outer blanks go and inner runs shrink to one: "  Team   one " is sent as "Team one".
    emit createChat(ids, dialog.getText().simplified());
}

void ContactMenuActions::showUserKeyWidget()
{
    for (const QSharedPointer<Chat>& chat : m_page->selectedChats())
        m_panels->showForChat(chat, m_window);
}

void ContactMenuActions::onDeleteAction()
{
    if (!m_signedIn())
        return;
    // Taken once, before the question: the selection can change while the box is open, and the
    // chats deleted must be those whose names were shown.
    const QList<QSharedPointer<Chat>> chats = m_page->selectedChats();
    if (chats.isEmpty())
        return;
    emit deletionAsked();
    QStringList names;
    for (const QSharedPointer<Chat>& chat : chats)
        names.append(chat->getName());
    // The names are chosen by their users: shown as typed, never as markup.
    const auto answer = UiHelpers::plainMessageBox(m_window, QMessageBox::Question, tr("Delete contacts?"),
                                                   tr("Are you sure you want to remove %0?").arg(names.join(", ")),
                                                   QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes
        || !MessageBoxes::stillOnline(
            m_window, m_signedIn(), tr("Delete contacts?"),
            tr("Varno is offline: the contacts were not deleted. Delete them once Varno is online.")))
        return;
    for (const QSharedPointer<Chat>& chat : chats)
        emit deleteContact(chat->getId());
    m_page->restartServerSearch();
}

void ContactMenuActions::onRenameAction()
{
    if (!m_signedIn())
        return;
    const QList<QListWidgetItem*> selected = m_page->list()->selectedItems();
    if (selected.isEmpty())
        return;
    // With several rows selected, just the first of them is edited.
    QListWidgetItem* item = selected.first();
    qDebug() << "rename" << item->text() << item->data(Qt::UserRole).toString();
    m_page->list()->editItem(item);
}

void ContactMenuActions::onItemChanged(QListWidgetItem* item)
{
    const auto* row = dynamic_cast<const ContactListWidgetItem*>(item);
    if (!row || !row->getChat())
        return;
    // The setData below makes the list emit itemChanged again; unblocked, that would call this
    // slot from within itself. The block lasts until return, so it also covers slots run directly
    // by customNicknameChanged.
    const QSignalBlocker blocker(m_page->list());
    if (!m_signedIn()) {
        // The new name could not reach the server: the row keeps the name it had.
        item->setData(Qt::UserRole, row->getChat()->getName());
        return;
    }
    // A change that leaves the name equal to the chat's ends here without a signal.
    const QString text = item->data(Qt::UserRole).toString();
    if (text != row->getChat()->getName())
        emit customNicknameChanged(row->getChat()->getId(), text.simplified());
}

void ContactMenuActions::muteContact()
{
    if (!m_signedIn())
        return;
    // Each chat is flipped from its own state, so a mixed selection stays mixed: muted and unmuted
    // become unmuted and muted.
    for (const QSharedPointer<Chat>& chat : m_page->selectedChats())
        emit changeMute(chat->getId(), !chat->isMuted());
}

void ContactMenuActions::deleteHistories()
{
    // There is no sign-in check up front, since the local copy can be deleted offline.
    for (const QSharedPointer<Chat>& chat : m_page->selectedChats()) {
        CheckBoxDialog question(m_window);
        question.setWindowTitle(tr("Delete the history"));
        question.setText(tr("This action will delete the history only for your account"));
        question.setCheckBoxText(tr("Delete the history from server as well"));
        // Offline, only this device's copy can go.
        question.setChecked(m_signedIn());
        question.setCheckBoxVisible(m_signedIn());
        question.setWindowModality(Qt::WindowModal);
        if (question.exec() != QDialog::Accepted)
            return;
        // The server's copy was asked for and the connection went meanwhile:
        // nothing goes, not even this device's copy alone.
        if (question.isChecked()
            && !MessageBoxes::stillOnline(
                m_window, m_signedIn(), tr("Delete the history"),
                tr("Varno is offline: the history was not deleted. Delete it once Varno is online.")))
            return;
        // The newest id is asked for after the answer, so messages stored while the question was
        // open fall under the deletion too.
        const quint32 chatId = chat->getId();
        // An unread newest id is no "0": on the server 0 would clear the whole history.
        const std::optional<quint64> newest = m_maxServerId ? m_maxServerId(chatId) : std::nullopt;
        // Tests for presence, not for zero: 0 is a valid answer and goes on to the signals. With
        // no source set, the chat counts as unreadable.
        if (!newest) {
            UiHelpers::plainMessageBox(m_window, QMessageBox::Warning, tr("Delete the history"),
                                       tr("The history of %0 could not be read: nothing was deleted.")
                                           .arg(chat->getName()),
                                       QMessageBox::Ok);
            // The remaining chats are still asked about, unlike after a cancelled question.
            continue;
        }
        const quint64 upTo = *newest;
        if (question.isChecked())
            emit deleteHistory(chatId, upTo);
        else
            emit deleteLocalHistory(chatId, upTo);
    }
}

void ContactMenuActions::followWindows(ChatWindowRegistry* registry)
{
    // Call this once per registry: a second call would connect each new window twice and run the
    // add-members dialog twice per request.
    connect(registry, &ChatWindowRegistry::windowCreated, this, [this](ChatWindow* window) {
        connect(window, &ChatWindow::showKey, m_panels, &KeyPanels::showForChat);
        // The chat is read when the request comes, not when the window is made.
        connect(window, &ChatWindow::needShowAddUserDialog, this,
                [this, window](QPoint at) { showAddUserDialog(window, window->getChat(), at); });
    });
}

void ContactMenuActions::showAddUserDialog(QWidget* window, const QSharedPointer<Chat>& chat, QPoint at)
{
    if (!chat || !m_signedIn())
        return;
    // The conversation window is the dialog's parent, so destroying that window destroys the
    // dialog too and turns the QPointer null.
    m_addDialog = new CreateChatWindow(window, true);
    connect(m_page, &ContactListPage::resorted, m_addDialog, &CreateChatWindow::resort);
    for (const QSharedPointer<Chat>& candidate : m_page->chats())
        m_addDialog->addItem(candidate);
    QRect target(at, m_addDialog->size());
    // A point outside every screen gives no screen, and the dialog then opens exactly at that
    // point.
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
    // Ends the exec() in showAddUserDialog, which then deletes the dialog.
    if (m_addDialog)
        m_addDialog->close();
}
