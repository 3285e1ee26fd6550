#include "ui/chat/MessageMenu.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>

MessageMenu::MessageMenu(QWidget* parent)
    : QObject(parent)
    , m_menu(new QMenu(parent))
{
}

QAction* MessageMenu::add(const QString& text, const QVariant& data)
{
    QAction* action = m_menu->addAction(text);
    action->setData(data);
    return action;
}

void MessageMenu::fill(const QUrl& link, const QSharedPointer<Message>& message, bool hasSelection,
                       const QDateTime& now)
{
    m_menu->clear();
    const QString address = link.toString();
    if (address.startsWith(QLatin1String("file:///"))) {
        // The message knows its file; the link's path is the fallback.
        QString location = message && message->isFile() ? message->getFilePath() : QString();
        if (location.isEmpty())
            location = QUrl::fromPercentEncoding(address.section(QLatin1Char('?'), 0, 0).toUtf8());
        QAction* folder = add(tr("Open folder"), location);
        connect(folder, &QAction::triggered, this, [this, location] { emit openFolder(location); });
        if (message && message->getProgress() < 1.0f && message->isTransferring()) {
            const qlonglong id = qlonglong(message->getId());
            QAction* cancel = add(tr("Cancel"), id);
            connect(cancel, &QAction::triggered, this, [this, id] { emit cancelTransfer(id); });
        }
    } else {
        QVariant data;
        if (!address.isEmpty() && !address.startsWith(QLatin1String("user")))
            data = address;
        else if (!hasSelection && message)
            data = QString::fromUtf8(message->getText());
        QAction* copyEntry = add(tr("Copy"), data);
        connect(copyEntry, &QAction::triggered, this, [this, data] { emit copy(data); });
    }
    if (message && !message->isSystem())
        addMessageEntries(message, now);
}

void MessageMenu::addMessageEntries(const QSharedPointer<Message>& message, const QDateTime& now)
{
    const QVariant data = QVariant::fromValue(message);
    connect(add(tr("Delete message"), data), &QAction::triggered, this, [this, message] { emit deleteMessage(message); });
    if (message->isMine() && message->getDate().daysTo(now) == 0 && !message->isFile())
        connect(add(tr("Edit message"), data), &QAction::triggered, this, [this, message] { emit editMessage(message); });
    connect(add(tr("Quote"), data), &QAction::triggered, this, [this, message] { emit quoteMessage(message); });
    const QString idsOnClipboard = QStringLiteral("Server ID: %0\nLocal ID: %1")
                                       .arg(message->getServerId(true))
                                       .arg(message->getId());
    QAction* ids = m_menu->addAction(identifiers(*message));
    connect(ids, &QAction::triggered, this, [idsOnClipboard] { QApplication::clipboard()->setText(idsOnClipboard); });
}

QString MessageMenu::identifiers(const Message& message)
{
    return QStringLiteral("Server ID: %0\nLocal ID: %1\nVServer ID: %2")
        .arg(message.getServerId(true))
        .arg(message.getId())
        .arg(message.getServerId(false));
}
