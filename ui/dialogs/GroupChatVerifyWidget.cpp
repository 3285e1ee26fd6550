/*
 * Lists a chat's participants as buttons for choosing whose key to compare. The constructor drops
 * null entries, puts unverified members first and passes the list to init, which makes the
 * buttons. A click emits the member together with this window's position, and the receiver takes
 * it from there.
 */
#include "ui/dialogs/GroupChatVerifyWidget.h"

#include "ui/main/UiHelpers.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>

GroupChatVerifyWidget::GroupChatVerifyWidget(const QSharedPointer<Chat>& chat, QWidget* parent)
    : QWidget(parent)
{
    setWindowFlags(windowFlags() & ~(Qt::WindowContextHelpButtonHint | Qt::WindowMinimizeButtonHint
                                     | Qt::WindowMaximizeButtonHint));
    setWindowTitle(tr("Select a user"));

    // With a null chat the list stays empty and the chat id stays 0, so the window opens without
    // member buttons.
    QList<QSharedPointer<User>> members;
    if (chat) {
        m_chatId = chat->getId();
        for (const QSharedPointer<User>& user : chat->getParticipants())
            if (user)
                members.append(user);
    }
    // Stable, so the chat's own order holds within each group: A verified, B not, C verified, D
    // not becomes B, D, A, C. The predicate dereferences its argument, which is why nulls were
    // left out above.
    std::stable_partition(members.begin(), members.end(),
                          [](const QSharedPointer<User>& user) { return !user->isTrusted(); });

    infoBrowser = new QTextBrowser;
    infoBrowser->setFixedHeight(70);
    // Chat names come from other users: plain text only.
    if (chat)
        infoBrowser->setPlainText(tr("Chat title: ") + chat->getChatName() + QLatin1Char('\n') + tr("Custom name: ")
                                  + chat->getCustomName());
    auto* label = new QLabel(tr("Select a user to compare keys with"));
    label->setAlignment(Qt::AlignCenter);

    auto* inner = new QWidget;
    usersLayout = new QVBoxLayout(inner);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(inner);

    auto* box = new QVBoxLayout(this);
    box->addWidget(infoBrowser);
    box->addWidget(label, 0, Qt::AlignCenter);
    box->addWidget(scroll);
    init(members);
}

void GroupChatVerifyWidget::init(QList<QSharedPointer<User>> usres)
{
    int widest = 0;
    for (const QSharedPointer<User>& member : usres) {
        // Without a signing key there is nothing to compare, so such a member gets no button.
        if (!member || member->getSigningKey().isEmpty())
            continue;
        const bool trusted = member->isTrusted();
        auto* button = new QPushButton;
        button->setStyleSheet(QStringLiteral("color: %0;").arg(trusted ? QStringLiteral("green") : QStringLiteral("black")));
        button->setText(UiHelpers::plainButtonText(member->getName()) + (trusted ? tr(" (Verified)") : QString()));
        button->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
        // The list has no horizontal scroll bar, so the window must fit the widest button plus 50
        // pixels: hints of 120 and 180 give a minimum width of 230.
        widest = std::max(widest, button->minimumSizeHint().width() + 50);
        usersLayout->addWidget(button);
        // The captured shared pointer keeps the user alive as long as the connection; pos() is
        // read at the click, after any move of the window.
        connect(button, &QPushButton::clicked, this, [this, member] { emit showVerifyWindow(member, pos()); });
    }
    usersLayout->addStretch();
    setMinimumWidth(widest);
}
