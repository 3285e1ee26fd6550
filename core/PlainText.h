#pragma once

#include <QByteArray>
#include <QString>

// Lets go of a buffer that held a plain message text. When this is the
// buffer's last holder its bytes are wiped first; a buffer other holders
// still share is only let go (the last of them frees it), never wiped under
// their feet. Copies Qt made on its own (conversions, JSON, the SQL layer)
// are not reached: they are freed as Qt frees them.
class PlainText
{
public:
    static void release(QByteArray& text);
    static void release(QString& text);
};
