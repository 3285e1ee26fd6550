/*
 * Sorts a handler's commit into failed, where lost runs before the return, and taken, where lost
 * stays with the burst if the result was handed on.
 */
#include "protocol/messaging/MessagingContext.h"

#include "protocol/messaging/PushBatch.h"

#include <QDebug>

bool MessagingContext::accepted(const Database::CommitResult& result, const char* what,
                                std::function<void()> lost) const
{
    if (!result.ok()) {
        qWarning().noquote() << "Not stored:" << what << "-" << result.error;
        if (lost)
            lost();
        return false;
    }
    if (lost && batch && result.handedOn)
        batch->whenLost(std::move(lost));
    return true;
}
