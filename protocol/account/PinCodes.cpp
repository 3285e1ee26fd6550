#include "protocol/account/PinCodes.h"

#include "model/User.h"
#include "protocol/PushRouter.h"

void PinCodes::registerPushes(PushRouter& router)
{
    router.add(PushEvent::PinSet, [this](const QJsonObject&) {
        User::setPinSet(true);
        emit pinSettingsUpdated();
    });
    router.add(PushEvent::DestructionPinSet, [this](const QJsonObject&) {
        User::setDestructionPinSet(true);
        emit pinSettingsUpdated();
    });
    router.add(PushEvent::DestructionPinDeleted, [this](const QJsonObject&) {
        User::setDestructionPinSet(false);
        emit pinSettingsUpdated();
    });
    // Without the PIN there is no destruction PIN either.
    router.add(PushEvent::PinDeleted, [this](const QJsonObject&) {
        User::setPinSet(false);
        User::setDestructionPinSet(false);
        emit pinSettingsUpdated();
    });
}
