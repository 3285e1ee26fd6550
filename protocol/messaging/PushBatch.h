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
// request, a close or a disconnect. What must wait for the rows to be on disk
// (showing them, delivery reports to the server) runs after the commit; when
// the commit fails nothing of the burst is stored and what was to follow it
// is told so instead.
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
    // Runs stored after the commit of the open burst, or at once when none is
    // open; runs lost instead when the burst's commit fails.
    void afterCommit(std::function<void()> stored, std::function<void()> lost = {});

public slots:
    // Commits the open burst (nothing when none is open) and runs what waited for it.
    void commit();

signals:
    // A burst was committed and what waited for it has run.
    void committed();
    // A burst could not be committed: it is rolled back and what waited for it was told.
    void commitFailed(const QString& error);

private:
    struct Waiting
    {
        std::function<void()> stored;
        std::function<void()> lost;
    };

    Database* m_db = nullptr;
    bool m_open = false;
    std::optional<Database::Transaction> m_transaction;
    QList<Waiting> m_waiting;
};
