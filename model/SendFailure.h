#pragma once

#include <QString>

// Why an own message could not be sent.
enum class SendFailure {
    NoCipher,          // no chat cipher is bound
    NoRecipient,       // a new chat key reached no device
    EncryptionFailed,
};

// The text that tells what happened.
QString sendFailureText(SendFailure failure);
