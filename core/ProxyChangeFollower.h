#pragma once

class GlobalSettings;
class QNetworkAccessManager;

// An access manager keeps its connections open for reuse, each made with the
// proxy of its time. When the user picks another proxy those connections are
// dropped, so that nothing stays connected around the user's choice; the next
// request connects through the new proxy.
class ProxyChangeFollower
{
public:
    // Drops the manager's kept connections, on the manager's own thread,
    // whenever the settings announce a new proxy.
    static void follow(const GlobalSettings* settings, QNetworkAccessManager* manager);
    // The same with the program's settings, when they exist.
    static void follow(QNetworkAccessManager* manager);
};
