#include "storage/contacts/KeyHashCalculator.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QElapsedTimer>
#include <QMutexLocker>

KeyHashCalculator::KeyHashCalculator(QObject* parent)
    : QObject(parent)
{
}

void KeyHashCalculator::addUser(quint32 id, const QByteArray& data)
{
    QMutexLocker lock(&m_mutex);
    m_pending.insert(id, data);
}

void KeyHashCalculator::reserve(int count)
{
    QMutexLocker lock(&m_mutex);
    m_pending.reserve(qMax(1, count));
}

void KeyHashCalculator::arm()
{
    m_stopFlag.exchange(false);
}

void KeyHashCalculator::startCalculation()
{
    QElapsedTimer timer;
    timer.start();
    QHash<quint32, QByteArray> entries;
    {
        QMutexLocker lock(&m_mutex);
        entries.swap(m_pending);
    }
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (m_stopFlag.load())
            break;
        const QByteArray hash = QCryptographicHash::hash(it.value(), QCryptographicHash::Sha1).toHex();
        emit calculationFinished(it.key(), QString::fromLatin1(hash));
    }
    qDebug() << "hash calculation time" << timer.elapsed();
    emit finished();
}

void KeyHashCalculator::stop()
{
    m_stopFlag.exchange(true);
}
