#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

#include <functional>

// Where pictures behind a peer's links may be fetched from: public addresses
// only. A link to this machine, to its local network or to the link-local
// range would let a peer learn what answers there and reach services that
// trust those networks; such links are refused, by their literal address at
// once and by name once the name is resolved. Thread-safe.
class LinkAddressPolicy
{
public:
    using Resolver = std::function<QList<QHostAddress>(const QString& host)>;

    // False for loopback, unspecified, link-local, private (RFC 1918, shared
    // 100.64/10, IPv6 unique local and site local), multicast, broadcast and
    // reserved addresses; an IPv4-mapped IPv6 address is judged as its IPv4.
    static bool isPublic(const QHostAddress& address);
    // A host that may be asked at all: a public literal address or a name
    // that does not name this machine ("localhost" and its subdomains).
    static bool isAllowedHost(const QString& host);
    // The address to connect to for a resolved name: its first address, or
    // null when it has none or any of them is not public (a name that also
    // leads inward is refused whole).
    static QHostAddress pick(const QList<QHostAddress>& addresses);

    // Tests only: these addresses count as public (the loopback test servers).
    static void allowForTesting(const QList<QHostAddress>& addresses);
    // Tests only: names are resolved by this function instead of the system's
    // resolver (an empty function restores the system's).
    static void setResolverForTesting(const Resolver& resolver);
    static Resolver resolverForTesting();
};
