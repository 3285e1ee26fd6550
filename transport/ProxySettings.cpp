/*
 * Copies proxy settings and converts them from Qt's form, overwriting old credentials on
 * assignment and destruction.
 */
#include "transport/ProxySettings.h"

#include <QNetworkProxy>

#include <sodium.h>

namespace {
void wipe(std::string& text)
{
    // clear() alone would leave the characters in memory; sodium_memzero is a write the compiler
    // does not optimise away.
    if (!text.empty())
        sodium_memzero(&text[0], text.size());
    text.clear();
}
}

ProxySettings& ProxySettings::operator=(const ProxySettings& other)
{
    // Without this check, self-assignment would wipe the very credentials it is about to copy.
    // Wiping comes first because assigning a string may free its old storage or overwrite only
    // part of it.
    if (this != &other) {
        wipeCredentials();
        host = other.host;
        port = other.port;
        type = other.type;
        user = other.user;
        password = other.password;
        boundAddress = other.boundAddress;
        boundPort = other.boundPort;
    }
    return *this;
}

ProxySettings::~ProxySettings()
{
    wipeCredentials();
}

void ProxySettings::wipeCredentials()
{
    wipe(user);
    wipe(password);
}

ProxySettings ProxySettings::fromNetworkProxy(const QNetworkProxy& proxy)
{
    ProxySettings settings;
    settings.host = proxy.hostName().toStdString();
    settings.port = std::to_string(proxy.port());
    settings.user = proxy.user().toStdString();
    settings.password = proxy.password().toStdString();
    switch (proxy.type()) {
    case QNetworkProxy::Socks5Proxy: settings.type = Socks5; break;
    case QNetworkProxy::HttpProxy: settings.type = HttpConnect; break;
    default: settings.type = None; break;
    }
    return settings;
}
