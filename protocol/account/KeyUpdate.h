#pragma once

#include <QString>

// What one "update_keys" request publishes besides the GUID. The home key
// itself is never put in here: withHomeKey sends the one the account keys
// hold, in a wiped buffer.
struct KeyUpdate
{
    bool withHomeKey = false;         // the held database key
    QString publicKey;                // the device key's PEM; empty: none
    bool resetMessageCounter = false; // the server restarts the client message ids
    bool sendSigningKey = false;      // the signing key with the signatures made by it
    bool sendDeviceInfo = false;      // the device's name, description and locale
};
