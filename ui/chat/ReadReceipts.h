#pragma once

#include "model/Chat.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QTimer>

#include <functional>
#include <memory>

class QWidget;
class WindowAttention;

// What a conversation window does about the messages the user has not seen:
// keeps the received messages not yet reported read and reports them only
// while the window is the active window and the user is at the machine;
// makes the window ask for attention while some wait; on activation reminds
// every few days that the chat's keys are to be compared. The first
// activation after setNoRead(true) (a window reopened at start) does nothing.
// Live messages read in one turn of the event loop go in one report at its
// end (or when the window is left before); those that wait ask for attention
// once in that turn.
class ReadReceipts : public QObject
{
    Q_OBJECT
public:
    explicit ReadReceipts(QWidget* window);
    ~ReadReceipts() override;

    void setChat(const QSharedPointer<Chat>& chat) { m_chat = chat; }
    // Tells whether the user is away (idle); without it the user is present.
    void setAwayCheck(std::function<bool()> isAway) { m_isAway = std::move(isAway); }
    void setAttention(std::unique_ptr<WindowAttention> attention);
    void setNoRead(bool value) { m_noRead = value; }
    bool noRead() const { return m_noRead; }
    // The window is active and the user present.
    bool canRead() const;
    QList<quint64> waiting() const { return m_unread.values(); }
    bool isFlashing() const { return m_flashing; }

    // A received message that is not Read was put on the page: a live one is
    // read when it can be (reported with the others of its burst), else it
    // waits and the window flashes; one from the history waits for the next report.
    void noteShown(quint64 serverId, bool live);
    // Messages removed from the page.
    void forget(const QList<quint64>& serverIds);
    // Reports the waiting messages when they can be read, with those read live
    // and not yet reported, and stops flashing.
    void report();
    // Starts or stops asking for attention; a window that can read does not
    // flash, and one that asked in this turn of the event loop (for the
    // messages of one burst) does not ask again.
    void flash(bool on);

signals:
    // Every activation, before any reading.
    void activationStarted();
    // The window became active (not emitted for a noRead activation).
    void activated();
    void deactivated();
    void read(QList<quint64> serverIds, uint chatId);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onActivated();
    void remindTrust();
    // Reports the live messages read since the last report.
    void reportSeen();
    uint chatId() const { return m_chat ? m_chat->getId() : 0; }

    QWidget* m_window;
    QSharedPointer<Chat> m_chat;
    std::function<bool()> m_isAway;
    std::unique_ptr<WindowAttention> m_attention;
    QSet<quint64> m_unread;
    QSet<quint64> m_seen;
    QTimer m_seenEnd;
    // Active from an ask for attention to the end of that turn of the event
    // loop (the burst of messages that asked).
    QTimer m_askedThisTurn;
    bool m_noRead = false;
    bool m_flashing = false;
};
