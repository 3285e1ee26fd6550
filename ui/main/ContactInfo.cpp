#include "ui/main/ContactInfo.h"

#include "model/User.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextCursor>

ContactInfo::ContactInfo(QWidget* parent)
    : QWidget(parent, Qt::Window)
    , browser(new QTextBrowser)
    , button(new QPushButton)
{
    setFixedSize(400, 210);
    auto* layout = new QGridLayout(this);
    layout->addWidget(browser, 0, 1, 3, 1);
    layout->addWidget(button, 4, 1);
    connect(button, &QPushButton::clicked, this, &ContactInfo::showKey);
}

QString ContactInfo::text() const
{
    return browser->toPlainText();
}

QString ContactInfo::buttonText() const
{
    return button->text();
}

// Names come from peers: they go in as plain text, never as markup.
void ContactInfo::appendLine(const QString& label, const QString& value)
{
    QTextCursor cursor(browser->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(label + value + QLatin1Char('\n'));
}

void ContactInfo::setData(QSharedPointer<Chat> chat)
{
    if (!chat)
        return;
    const auto participants = chat->getParticipants();
    if (chat->isGroup()) {
        appendLine(tr("Chat title: "), chat->getChatName());
    } else if (!participants.isEmpty()) {
        const QSharedPointer<User> partner = participants.first();
        appendLine(tr("Varno: "), partner ? partner->getLogin() : QString());
        appendLine(tr("Nickname: "), partner ? partner->getNickname() : QString());
    } else {
        appendLine(tr("login: "), User::getMyLogin());
        appendLine(tr("Nickname: "), User::getMyNickname());
    }
    appendLine(tr("Custom name: "), chat->getCustomName());
    button->setText(chat->isGroup() ? tr("Show chat participants' public keys") : tr("Show dialogue key"));
}

void ContactInfo::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        close();
    else
        event->ignore();
}
