#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>

class KeyHashCalculator;
class QThread;

// Runs the hashing of the contacts' device keys on a thread of its own and
// collects the results; finished() tells that the collected hashes are ready
// to be written (take them with takeHashes). The thread runs only while a
// calculation runs.
class DeviceKeyHashes : public QObject
{
    Q_OBJECT
public:
    explicit DeviceKeyHashes(QObject* parent = nullptr);
    ~DeviceKeyHashes() override;

    void queue(quint32 userId, const QByteArray& data);
    void reserve(int count);
    // Hashes what was queued, after stopping a run that is still going.
    void start();
    // Asks a running calculation to skip its remaining entries.
    void stop();
    void addHash(uint userId, const QString& hash);
    // The collected hashes; the collection is left empty.
    QMap<quint32, QString> takeHashes();

signals:
    void finished();

private:
    KeyHashCalculator* m_calculator;
    QThread* m_thread;
    QMap<quint32, QString> m_hashes;
};
