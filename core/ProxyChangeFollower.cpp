#include "core/ProxyChangeFollower.h"

#include "core/GlobalSettings.h"

#include <QNetworkAccessManager>

void ProxyChangeFollower::follow(const GlobalSettings* settings, QNetworkAccessManager* manager)
{
    if (!settings || !manager)
        return;
    // The manager as the context: the call runs on its thread and ends with it.
    QObject::connect(settings, &GlobalSettings::proxySet, manager, [manager] { manager->clearConnectionCache(); });
}

void ProxyChangeFollower::follow(QNetworkAccessManager* manager)
{
    if (GlobalSettings::exists())
        follow(GlobalSettings::instance(), manager);
}
