#pragma once

#include "storage/database/Database.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// Stores a burst of pushes in one transaction. The first push of a burst
// opens it; it is committed once the events already queued on the thread
// (the rest of the burst) have been handled, and at once before a reply to a
// request, a close or a disconnect. A stream that never pauses would keep
// its burst open, stored and shown nowhere, for as long as it lasts: a burst
// is committed before its next push as well once it holds kMaxPushes pushes
// or has been open kMaxOpenMs. Each handler's own transaction joins it (a
// savepoint only where the handler must undo part of its work), and what
// the handlers handed to afterCommit runs after this commit, in arrival
// order; when the commit fails nothing of the burst is stored, nothing of it
// is applied, and what asked to be told is told.
class PushBatch : public QObject
{
    Q_OBJECT
public:
    // The most pushes one burst holds, and the longest it stays open while
    // more arrive: at about 5 ms a message the windows move twice a second.
    static constexpr int kMaxPushes = 200;
    static constexpr int kMaxOpenMs = 500;

    explicit PushBatch(QObject* parent = nullptr) : QObject(parent) {}

    // The database the bursts go to; none: nothing is batched.
    void setDatabase(Database* db);
    // Before a push is handled, between two handlers: commits the open burst
    // first when it is full, then opens one unless one is open.
    void nextPush();
    // Inside a handler or a reply: opens a burst unless one is open, and
    // never commits (what the handler has open would be cut in two).
    void pushArriving();
    bool isOpen() const { return m_open; }
    // Runs lost when the open burst's commit fails; nothing when none is open.
    void whenLost(std::function<void()> lost);

public slots:
    // Commits the open burst (nothing when none is open); what waited for it runs.
    void commit();

signals:
    // A burst was committed and what waited for it has run.
    void committed();
    // A burst could not be committed: it is rolled back and what waited for it was told.
    void commitFailed(const QString& error);

private:
    bool isFull() const;

    Database* m_db = nullptr;
    bool m_open = false;
    std::optional<Database::Transaction> m_transaction;
    QList<std::function<void()>> m_lost;
    // The pushes handled in the open burst, and since when it is open.
    int m_pushes = 0;
    QElapsedTimer m_opened;
};
