/*
 * Reduces the results of commits to changes of one flag, so a run of failures gives a single
 * notice and the first stored commit after it a single withdrawal.
 */
#include "protocol/StorageWatch.h"

#include <QDebug>

#include <utility>

void StorageWatch::commitEnded(bool stored, bool diskFailed)
{
    if (diskFailed && !m_failing) {
        m_failing = true;
        qWarning() << "The disk refused the account's data: nothing more is stored until it has space";
        emit storageNotice(fullText());
    } else if (stored && !diskFailed && m_failing) {
        // Cleared before the signals, so that a directly connected slot that commits again finds
        // the new state.
        m_failing = false;
        qInfo() << "The disk stores the account's data again";
        emit storageNotice(QString());
        emit diskWritable();
    }
}

void StorageWatch::reset()
{
    if (std::exchange(m_failing, false))
        emit storageNotice(QString());
}

QString StorageWatch::fullText()
{
    return tr("The disk is full: new messages cannot be saved on this computer. They stay on the server and "
              "arrive once there is space again.");
}
