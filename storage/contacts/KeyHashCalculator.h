#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>

// Hashes the device-key data of contacts off the worker thread: the storage
// service queues one entry per user, starts the calculator's thread, and gets
// one SHA-1 text per user back through calculationFinished.
class KeyHashCalculator : public QObject
{
    Q_OBJECT
public:
    explicit KeyHashCalculator(QObject* parent = nullptr);

    // Queues the data of one user; a later entry for the same user replaces it.
    void addUser(quint32 id, const QByteArray& data);
    // Keeps room for count entries (at least 1).
    void reserve(int count);
    // Readies the next run: a stop asked for after this holds for it, also
    // when it comes before the run has begun.
    void arm();

public slots:
    // Hashes every queued entry (entries queued meanwhile wait for the next
    // run) unless stopped; call arm() before the thread that runs it starts.
    void startCalculation();
    // Asks a running calculation to skip its remaining entries.
    void stop();

signals:
    void calculationFinished(uint id, QString hash);
    void finished();

private:
    std::atomic<bool> m_stopFlag{false};
    QHash<quint32, QByteArray> m_pending;
    QMutex m_mutex;
};
