/*
 * Lets the user pick contacts for a new group chat or for adding to an existing one. A contact is
 * either a row in the candidate list, tracked in m_candidates, or a chosen user in chosenUsers
 * with a button above the list; a click on the row or on the button moves it to the other side.
 * The owner fills the window through addItem() and may call clear() and fill it again without
 * losing the choice. Accepting sends the chosen ids out through createChat, and both accepting and
 * cancelling put everyone back into the list for the next use.
 */
#include "ui/dialogs/CreateChatWindow.h"

#include "core/Helpers.h"
#include "model/User.h"
#include "ui/chat/FlowLayout.h"
#include "ui/dialogs/ChatTitleValidator.h"
#include "ui/main/ClearLineEdit.h"
#include "ui/main/ContactListWidgetItem.h"
#include "ui/main/UiHelpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

QPushButton* basicButton(const QString& text)
{
    auto* button = new QPushButton(text);
    button->setProperty("type", QStringLiteral("basic"));
    return button;
}

} // namespace

CreateChatWindow::CreateChatWindow(QWidget* parent, bool addMode)
    : QDialog(parent)
    , m_addMode(addMode)
{
    setProperty("type", QStringLiteral("blue"));
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);

    candidateList = new QListWidget;
    candidateList->setObjectName(QStringLiteral("candidateList"));
    candidateList->setContextMenuPolicy(Qt::CustomContextMenu);
    candidateList->setItemDelegate(new QStyledItemDelegate(candidateList));
    candidateList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    candidateList->setIconSize(QSize(32, 16));

    chosenLayout = new FlowLayout(-1, -1, -1);
    chosenLayout->setContentsMargins(10, 0, 10, 10);

    acceptButton = basicButton(addMode ? tr("Add users") : tr("Create chat"));
    acceptButton->setObjectName(QStringLiteral("acceptButton"));
    auto* cancelButton = basicButton(tr("Cancel"));
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(10, 10, 10, 10);
    buttons->addWidget(acceptButton);
    buttons->addWidget(cancelButton);

    auto* label = new QLabel(tr("Select some users to start a group chat with"));
    label->setAlignment(Qt::AlignCenter);

    titleEdit = new QLineEdit;
    titleEdit->setObjectName(QStringLiteral("titleEdit"));
    titleEdit->setPlaceholderText(tr("Chat title"));
    titleEdit->setValidator(new ChatTitleValidator(titleEdit));
    // When users are added to an existing chat no title is asked for; accept() still reads the
    // field, which is empty unless something set it.
    titleEdit->setVisible(!addMode);

    searchLine = new ClearLineEdit(getScaledIcon(QStringLiteral(":/icons/close_widget.png"), QSize(16, 16)));
    searchLine->setPlaceholderText(tr("Search"));
    searchLine->setObjectName(QStringLiteral("searchLine"));
    searchLine->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(searchLine, &QLineEdit::textChanged, this, &CreateChatWindow::onSearchEdited);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 10, 0, 0);
    box->addWidget(label, 0, Qt::AlignCenter);
    box->addWidget(titleEdit);
    box->addWidget(searchLine);
    box->addLayout(chosenLayout);
    box->addWidget(candidateList);
    box->addLayout(buttons);

    connect(candidateList, &QListWidget::clicked, this, &CreateChatWindow::addToChat);
    connect(acceptButton, &QPushButton::clicked, this, &CreateChatWindow::accept);
    connect(cancelButton, &QPushButton::clicked, this, &CreateChatWindow::reject);
    resize(400, 600);
}

// Takes one-to-one chats only, and neither the user's own id nor id 1. May be called again for a
// known user.
void CreateChatWindow::addItem(QSharedPointer<Chat> chat)
{
    if (!chat || chat->isGroup())
        return;
    const quint32 uid = chat->getUserId();
    if (uid == 1 || uid == User::getMyId())
        return;
    // A user chosen before clear() gets the button back instead of a row, so nobody shows up on
    // both sides after a refill.
    if (chosenUsers.contains(uid))
        addChosenButton(uid, chat);
    else
        addCandidate(chat);
    sort();
}

void CreateChatWindow::addCandidate(const QSharedPointer<Chat>& chat)
{
    // A user handed over again rebinds the row.
    ContactListWidgetItem* row = m_candidates.value(chat->getUserId());
    // A remembered row that no longer belongs to this list is replaced by a new one, which also
    // takes its place in the map.
    if (!row || row->listWidget() != candidateList) {
        row = new ContactListWidgetItem(candidateList);
        m_candidates.insert(chat->getUserId(), row);
    }
    row->setChat(chat);
}

void CreateChatWindow::addChosenButton(quint32 uid, const QSharedPointer<Chat>& chat)
{
    auto* button = basicButton(UiHelpers::plainButtonText(chat->getName()));
    // removeFromChat() finds the user by this property, as the click signal carries no id.
    button->setProperty("id", uid);
    chosenLayout->addWidget(button);
    connect(button, &QPushButton::clicked, this, &CreateChatWindow::removeFromChat);
}

// Moves the clicked contact to the chosen side. A click on one whose status is not Active does
// nothing.
void CreateChatWindow::addToChat(const QModelIndex& index)
{
    auto* row = dynamic_cast<ContactListWidgetItem*>(candidateList->item(index.row()));
    if (!row || !row->getChat() || row->getChat()->getStatus() != ChatStatus::Active)
        return;
    // An own shared pointer keeps the chat alive while its row is taken away.
    const QSharedPointer<Chat> chat = row->getChat();
    // takeItem only detaches the row; from here on this code has to delete it.
    candidateList->takeItem(index.row());
    row->deleteLater(); // the list is still in its click
    const quint32 uid = chat->getUserId();
    // The map holds plain pointers, so the entry must go before the row is deleted, or
    // addCandidate() would later touch freed memory.
    m_candidates.remove(uid);
    chosenUsers.insert(uid, chat);
    addChosenButton(uid, chat);
}

// Works only as the slot of a button's click, because it learns from sender() which user is meant.
void CreateChatWindow::removeFromChat()
{
    auto* button = qobject_cast<QPushButton*>(sender());
    if (!button)
        return;
    const quint32 uid = button->property("id").toUInt();
    // The chat is fetched before the entry is removed below, since the entry is where it is found.
    if (const QSharedPointer<Chat> chat = chosenUsers.value(uid))
        addCandidate(chat);
    chosenUsers.remove(uid);
    chosenLayout->removeWidget(button);
    // deleteLater() acts only once control is back in the event loop; hidden, the button does not
    // linger on screen until then. Deleting it at once would destroy the sender of the running
    // signal.
    button->hide();
    button->deleteLater();
    sort();
}

// Tells whether a row may be shown at all: it needs a chat, an id that is not excluded and the
// status Active. Rows that fail are hidden, not removed, so they can return when the state
// changes.
bool CreateChatWindow::offered(const QSharedPointer<Chat>& chat) const
{
    return chat && !excludedIds.contains(chat->getUserId()) && chat->getStatus() == ChatStatus::Active;
}

void CreateChatWindow::onSearchEdited(const QString& text)
{
    candidateList->setProperty("searchMode", !text.isEmpty());
    candidateList->setProperty("searchStr", text);
    for (int i = 0; i < candidateList->count(); ++i) {
        auto* row = dynamic_cast<ContactListWidgetItem*>(candidateList->item(i));
        // Both conditions must hold: a match in the text does not bring back a row that is not
        // offered.
        if (row)
            row->setHidden(!row->contains(text) || !offered(row->getChat()));
    }
    sort();
}

void CreateChatWindow::resort()
{
    for (int i = 0; i < candidateList->count(); ++i) {
        auto* row = dynamic_cast<ContactListWidgetItem*>(candidateList->item(i));
        if (row)
            row->setHidden(!offered(row->getChat()));
    }
    sort();
}

// The new list replaces the earlier one instead of adding to it, so a row whose id has dropped out
// is shown again.
void CreateChatWindow::setExcludedIds(QList<quint32> ids)
{
    excludedIds = std::move(ids);
    for (int i = 0; i < candidateList->count(); ++i) {
        auto* row = dynamic_cast<ContactListWidgetItem*>(candidateList->item(i));
        if (row && row->getChat())
            row->setHidden(excludedIds.contains(row->getChat()->getUserId()));
    }
}

void CreateChatWindow::sort()
{
    // A hidden list is not looked at: the contact list's rebuilds add every
    // contact here one by one.
    if (isVisible())
        ContactListWidgetItem::sortList(candidateList);
}

// Makes up for the sorting that sort() leaves out while the window is hidden.
void CreateChatWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    ContactListWidgetItem::sortList(candidateList);
}

// Empties what is shown but keeps chosenUsers on purpose: addItem() rebuilds the buttons from it
// when the contacts are handed over again.
void CreateChatWindow::clear()
{
    candidateList->clear();
    // The list has just deleted its rows, so the pointers in this map are no longer valid.
    m_candidates.clear();
    // takeAt passes on the layout item but not the widget it refers to, so the two are disposed of
    // separately.
    while (QLayoutItem* item = chosenLayout->takeAt(0)) {
        if (QWidget* button = item->widget()) {
            button->hide();
            button->deleteLater();
        }
        delete item;
    }
}

// A note that is not empty blocks accepting and explains itself as the button's tooltip; an empty
// one lifts the block.
void CreateChatWindow::setOfflineNote(const QString& note)
{
    offlineNote = note;
    acceptButton->setEnabled(note.isEmpty());
    acceptButton->setToolTip(note);
}

void CreateChatWindow::accept()
{
    // Copied here because reset() empties chosenUsers, while the ids can still be needed after the
    // dialog has closed.
    acceptedIds = chosenUsers.keys();
    // The note is tested here as well, since accept() can be called by other ways than the
    // disabled button. A refused attempt leaves the window open.
    if (chosenUsers.isEmpty() || !offlineNote.isEmpty())
        return;
    // Sent before reset(), which clears both the title and the choice.
    emit createChat(chosenUsers.keys(), titleEdit->text().simplified());
    reset();
    close();
    // Has to come last: close() on a visible QDialog runs reject(), and this call sets the result
    // to Accepted again.
    QDialog::accept();
}

void CreateChatWindow::reject()
{
    reset();
    close();
    QDialog::reject();
}

// Returns the chosen users to the candidate list by clicking their buttons, so the move is done by
// removeFromChat() alone.
void CreateChatWindow::reset()
{
    titleEdit->clear();
    // The buttons are gathered first because each click takes one out of the layout at once, which
    // would shift the indexes of a loop running over it.
    QList<QPushButton*> buttons;
    for (int i = 0; i < chosenLayout->count(); ++i)
        if (auto* button = qobject_cast<QPushButton*>(chosenLayout->itemAt(i)->widget()))
            buttons.append(button);
    for (QPushButton* button : buttons)
        button->click();
    // Also drops users who have no button, as happens when clear() was not followed by a refill.
    chosenUsers.clear();
}
