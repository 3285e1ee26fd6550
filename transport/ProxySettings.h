#pragma once

#include <string>

class QNetworkProxy;

// The proxy a websocket connection goes through. The user name and the
// password are wiped from memory when the record goes away; neither is ever
// written to a log.
struct ProxySettings
{
    enum Type { None = 0, HttpConnect = 1, Socks5 = 2 };

    std::string host;          // UTF-8
    std::string port;          // decimal text
    int type = None;
    std::string user;
    std::string password;
    std::string boundAddress;  // filled by a SOCKS5 handshake
    std::string boundPort;

    ProxySettings() = default;
    ProxySettings(const ProxySettings&) = default;
    ProxySettings& operator=(const ProxySettings& other);
    ~ProxySettings();

    // SOCKS5 and HTTP proxies map to their types; every other kind (default,
    // caching, FTP, none) means a direct connection.
    static ProxySettings fromNetworkProxy(const QNetworkProxy& proxy);

    bool isActive() const { return type != None && !host.empty(); }

    // Overwrites the credentials and empties them.
    void wipeCredentials();
};
