/*
 * Turns a failure value into fixed English text; the last return also covers values outside the
 * enumeration.
 */
#include "model/SendFailure.h"

QString sendFailureText(SendFailure failure)
{
    switch (failure) {
    case SendFailure::NoCipher:
        return QStringLiteral("no chat cipher is available");
    case SendFailure::NoRecipient:
        return QStringLiteral("the chat key reached no device");
    case SendFailure::EncryptionFailed:
        break;
    }
    return QStringLiteral("encryption failed");
}
