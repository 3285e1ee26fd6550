#include "storage/contacts/DeviceKeyHashes.h"

#include "storage/contacts/KeyHashCalculator.h"

#include <QThread>

DeviceKeyHashes::DeviceKeyHashes(QObject* parent)
    : QObject(parent)
    , m_calculator(new KeyHashCalculator)
    , m_thread(new QThread(this))
{
    // The end of the thread is asked for directly, because start() waits for
    // it on this thread.
    m_calculator->moveToThread(m_thread);
    connect(m_thread, &QThread::started, m_calculator, &KeyHashCalculator::startCalculation, Qt::QueuedConnection);
    connect(m_calculator, &KeyHashCalculator::calculationFinished, this, &DeviceKeyHashes::addHash,
            Qt::QueuedConnection);
    connect(m_calculator, &KeyHashCalculator::finished, m_thread, &QThread::quit, Qt::DirectConnection);
    connect(m_calculator, &KeyHashCalculator::finished, this, &DeviceKeyHashes::finished, Qt::QueuedConnection);
}

DeviceKeyHashes::~DeviceKeyHashes()
{
    m_calculator->stop();
    bool stopped = true;
    if (m_thread->isRunning()) {
        m_thread->exit(0);
        stopped = m_thread->wait(1000);
    }
    if (stopped)
        delete m_calculator;
}

void DeviceKeyHashes::queue(quint32 userId, const QByteArray& data)
{
    m_calculator->addUser(userId, data);
}

void DeviceKeyHashes::reserve(int count)
{
    m_calculator->reserve(count);
}

void DeviceKeyHashes::start()
{
    if (m_thread->isRunning()) {
        m_calculator->stop();
        m_thread->wait();
    }
    // Armed here, not when the run begins on its thread: a stop that comes
    // in between (the program quitting) must not be lost, or the quit would
    // wait for the whole run.
    m_calculator->arm();
    m_thread->start();
}

void DeviceKeyHashes::stop()
{
    m_calculator->stop();
}

void DeviceKeyHashes::addHash(uint userId, const QString& hash)
{
    m_hashes.insert(userId, hash);
}

QMap<quint32, QString> DeviceKeyHashes::takeHashes()
{
    QMap<quint32, QString> out;
    out.swap(m_hashes);
    return out;
}
