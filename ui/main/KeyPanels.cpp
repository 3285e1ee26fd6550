/*
 * Opens key panels and member lists and keeps one of each per id in two maps of QPointers. A
 * member list leads on to showForUser for the contact picked in it. The windows delete themselves
 * on close, and the event filter installed on each drops its map entry at that moment. A window
 * destroyed without a close event leaves a null entry, so readers of the maps test the pointer.
 */
#include "ui/main/KeyPanels.h"

#include "ui/dialogs/GroupChatVerifyWidget.h"
#include "ui/dialogs/KeyWidget.h"
#include "ui/main/UiHelpers.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

KeyPanels::KeyPanels(QObject* parent)
    : QObject(parent)
{
}

KeyPanels::~KeyPanels()
{
    closeAll();
}

KeyWidget* KeyPanels::panelOf(uint userId) const
{
    return m_panels.value(userId);
}

void KeyPanels::setOfflineNote(const QString& note)
{
    m_offlineNote = note;
    for (const QPointer<KeyWidget>& panel : qAsConst(m_panels))
        if (panel)
            panel->setOfflineNote(note);
}

GroupChatVerifyWidget* KeyPanels::memberListOf(uint chatId) const
{
    return m_memberLists.value(chatId);
}

void KeyPanels::showForChat(const QSharedPointer<Chat>& chat, QWidget* parent)
{
    if (!chat)
        return;
    if (!chat->isGroup()) {
        if (const QSharedPointer<User> partner = chat->getParticipant(chat->getUserId()))
            showForUser(partner, parent);
        return;
    }
    const uint chatId = chat->getId();
    // An open list is replaced, not reused: closing it lets the filter remove its entry before the
    // new one goes in.
    if (GroupChatVerifyWidget* older = m_memberLists.value(chatId))
        older->close();
    auto* members = new GroupChatVerifyWidget(chat);
    members->setAttribute(Qt::WA_DeleteOnClose);
    m_memberLists.insert(chatId, members);
    members->installEventFilter(this);
    // The list can outlive the window that asked for it; the QPointer then hands showForUser a
    // null parent instead of a dangling one.
    const QPointer<QWidget> asking = parent;
    connect(members, &GroupChatVerifyWidget::showVerifyWindow, this,
            [this, asking](const QSharedPointer<User>& user) { showForUser(user, asking); });
    members->adjustSize();
    members->show();
    place(members, parent);
}

void KeyPanels::showForUser(const QSharedPointer<User>& user, QWidget* parent)
{
    if (!user)
        return;
    const uint userId = user->getId();
    KeyWidget* panel = m_panels.value(userId);
    if (panel) {
        // Moves the open panel over the window now asking. The flags are passed again because
        // setParent(parent) alone would turn the panel into an embedded child; setParent also
        // hides it, hence the show() below.
        panel->setParent(parent, panel->windowFlags());
    } else {
        panel = new KeyWidget(parent);
        panel->setAttribute(Qt::WA_DeleteOnClose);
        if (user->isTrusted())
            panel->hideTrustButton();
        panel->setUser(user);
        panel->setOfflineNote(m_offlineNote);
        m_panels.insert(userId, panel);
        connect(panel, &KeyWidget::trustClicked, this, [this, userId] { emit trustClicked(userId); });
        panel->installEventFilter(this);
    }
    panel->show();
    panel->raise();
    place(panel, parent);
}

QPoint KeyPanels::placement(QSize size, const QRect& parent, const QRect& area)
{
    // A 400x300 window over an 800x600 parent at (100, 100) gets x = 100 + 200 and y = 100 + 150,
    // so (300, 250). A window larger than its parent gives a negative offset and sticks out evenly
    // on both sides.
    QRect target(QPoint(), size);
    target.moveTopLeft(QPoint(parent.x() + (parent.width() - size.width()) / 2,
                              parent.y() + (parent.height() - size.height()) / 2));
    return UiHelpers::keptInside(target, area.adjusted(0, 0, -20, -20)).topLeft();
}

void KeyPanels::place(QWidget* window, QWidget* parent)
{
    // With no parent the window is centred on its own frame, so it moves only if it does not fit
    // the screen area.
    const QRect parentRect = parent ? parent->frameGeometry() : window->frameGeometry();
    const QScreen* screen = QGuiApplication::screenAt(parentRect.center());
    // The parent's centre may lie off every screen, for instance when it is dragged partly out of
    // view.
    if (!screen)
        screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    window->move(placement(window->frameGeometry().size(), parentRect, screen->availableGeometry()));
}

bool KeyPanels::eventFilter(QObject* watched, QEvent* event)
{
    // A closed window is on its way out (deleted on close): it is forgotten
    // at once, so that the next request makes a new one.
    if (event->type() == QEvent::Close) {
        for (auto it = m_panels.begin(); it != m_panels.end();)
            it = it.value().data() == watched ? m_panels.erase(it) : std::next(it);
        for (auto it = m_memberLists.begin(); it != m_memberLists.end();)
            it = it.value().data() == watched ? m_memberLists.erase(it) : std::next(it);
    }
    // The event is passed on, so the close itself still takes place.
    return QObject::eventFilter(watched, event);
}

void KeyPanels::closeAll()
{
    // values() makes a copy: close() runs the event filter, which erases from the map this loop
    // would otherwise be walking.
    for (const QPointer<KeyWidget>& panel : m_panels.values())
        if (panel)
            panel->close();
    for (const QPointer<GroupChatVerifyWidget>& list : m_memberLists.values())
        if (list)
            list->close();
}
