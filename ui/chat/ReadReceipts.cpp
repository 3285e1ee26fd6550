#include "ui/chat/ReadReceipts.h"

#include "core/platform/WindowAttention.h"
#include "ui/chat/TrustReminder.h"

#include <QDebug>
#include <QEvent>
#include <QWidget>

ReadReceipts::ReadReceipts(QWidget* window)
    : QObject(window)
    , m_window(window)
    , m_attention(WindowAttention::createDefault())
{
    m_window->installEventFilter(this);
    m_seenEnd.setSingleShot(true);
    m_seenEnd.setInterval(0);
    connect(&m_seenEnd, &QTimer::timeout, this, &ReadReceipts::reportSeen);
    // Runs while the turn of the event loop that asked for attention lasts.
    m_askedThisTurn.setSingleShot(true);
    m_askedThisTurn.setInterval(0);
}

ReadReceipts::~ReadReceipts() = default;

void ReadReceipts::setAttention(std::unique_ptr<WindowAttention> attention) { m_attention = std::move(attention); }

bool ReadReceipts::canRead() const
{
    return m_window->isActiveWindow() && !(m_isAway && m_isAway());
}

void ReadReceipts::noteShown(quint64 serverId, bool live)
{
    if (serverId == 0)
        return;
    if (!live) {
        m_unread.insert(serverId);
        return;
    }
    if (canRead()) {
        m_seen.insert(serverId);
        if (!m_seenEnd.isActive())
            m_seenEnd.start();
        return;
    }
    m_unread.insert(serverId);
    flash(true);
}

void ReadReceipts::forget(const QList<quint64>& serverIds)
{
    for (quint64 id : serverIds)
        m_unread.remove(id);
}

void ReadReceipts::report()
{
    // What was seen live goes anyway; what waited only when it can be read.
    if (canRead()) {
        flash(false);
        m_seen.unite(m_unread);
        m_unread.clear();
    }
    reportSeen();
}

void ReadReceipts::reportSeen()
{
    m_seenEnd.stop();
    if (m_seen.isEmpty())
        return;
    const QList<quint64> ids = m_seen.values();
    m_seen.clear();
    emit read(ids, chatId());
}

void ReadReceipts::flash(bool on)
{
    // A window the user is looking at has their eye already.
    if (on && canRead())
        return;
    // Each ask is a round trip to the window system: a burst of messages
    // asks once, the rest of it finds the window asking already.
    if (on && m_flashing && m_askedThisTurn.isActive())
        return;
    qDebug() << "flashWindow" << on << chatId();
    m_flashing = on;
    m_attention->request(*m_window, on);
    if (on)
        m_askedThisTurn.start();
    else
        m_askedThisTurn.stop();
}

bool ReadReceipts::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        if (event->type() == QEvent::WindowActivate)
            onActivated();
        else if (event->type() == QEvent::WindowDeactivate) {
            qDebug() << "Deactivate windows" << chatId();
            reportSeen();
            emit deactivated();
        } else if (event->type() == QEvent::Hide) {
            reportSeen();
        }
    }
    return QObject::eventFilter(watched, event);
}

void ReadReceipts::onActivated()
{
    qDebug() << "Activate windows" << chatId();
    emit activationStarted();
    if (m_noRead) {
        qDebug() << "no read";
        m_noRead = false;
        return;
    }
    remindTrust();
    emit activated();
    report();
}

void ReadReceipts::remindTrust()
{
    if (!m_chat || m_chat->getStatus() != ChatStatus::Active)
        return;
    const QDateTime now = QDateTime::currentDateTime();
    if (!TrustReminder::due(m_chat->getLastWarnedTime(), now))
        return;
    m_chat->setLastWarnedTime(now.toSecsSinceEpoch());
    qDebug() << "show trust alert";
}
