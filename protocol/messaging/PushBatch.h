#pragma once

#include "storage/database/Database.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// Stores a burst of pushes in one transaction. The first push of a burst
// opens it; it is committed once the events already queued on the thread
// (the rest of the burst) have been handled, and at once before a reply to a
// request, a close or a disconnect. Each handler's own transaction is a
// savepoint inside it, and what the handlers handed to afterCommit runs after
// this commit, in arrival order; when the commit fails nothing of the burst
// is stored, nothing of it is applied, and what asked to be told is told.
class PushBatch : public QObject
{
    Q_OBJECT
public:
    explicit PushBatch(QObject* parent = nullptr) : QObject(parent) {}

    // The database the bursts go to; none: nothing is batched.
    void setDatabase(Database* db);
    // Before a push is handled: opens a burst unless one is open.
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
    Database* m_db = nullptr;
    bool m_open = false;
    std::optional<Database::Transaction> m_transaction;
    QList<std::function<void()>> m_lost;
};
