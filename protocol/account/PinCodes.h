#pragma once

#include <QObject>

class PushRouter;

// Whether the account has a PIN and a destruction PIN, as the server's
// pushes report it.
class PinCodes : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    void registerPushes(PushRouter& router);

signals:
    void pinSettingsUpdated();
};
