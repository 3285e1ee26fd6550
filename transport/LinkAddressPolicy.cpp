/*
 * Judges addresses by one test, isPublic: a fixed list of refused networks, with a replaceable
 * list of exceptions consulted first. isAllowedHost works on a host before it is resolved and pick
 * on the addresses found for it, so a name that passes the first can still be refused by the
 * second. One mutex guards the exceptions and the resolver.
 */
#include "transport/LinkAddressPolicy.h"

#include <QMutex>
#include <QMutexLocker>
#include <QPair>

namespace {

QMutex s_mutex;
QList<QHostAddress> s_allowed;
LinkAddressPolicy::Resolver s_resolver;

const QList<QPair<QHostAddress, int>>& refusedNetworks()
{
    // Parsed on first use; the initialization of a local static is thread-safe, so the list is
    // read without the mutex.
    static const QList<QPair<QHostAddress, int>> networks = [] {
        QList<QPair<QHostAddress, int>> list;
        for (const char* network :
             {"0.0.0.0/8", "10.0.0.0/8", "100.64.0.0/10", "127.0.0.0/8", "169.254.0.0/16", "172.16.0.0/12",
              "192.0.0.0/24", "192.168.0.0/16", "198.18.0.0/15", "224.0.0.0/4", "240.0.0.0/4", "::/128", "::1/128",
              "fe80::/10", "fec0::/10", "fc00::/7", "ff00::/8"})
            list.append(QHostAddress::parseSubnet(QString::fromLatin1(network)));
        return list;
    }();
    return networks;
}

} // namespace

bool LinkAddressPolicy::isPublic(const QHostAddress& address)
{
    if (address.isNull())
        return false;
    QHostAddress judged = address;
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped)
        judged = QHostAddress(v4);
    {
        QMutexLocker lock(&s_mutex);
        if (s_allowed.contains(judged))
            return true;
    }
    for (const QPair<QHostAddress, int>& network : refusedNetworks()) {
        if (judged.isInSubnet(network))
            return false;
    }
    return true;
}

bool LinkAddressPolicy::isAllowedHost(const QString& host)
{
    if (host.isEmpty())
        return false;
    // Text that is no literal address gives a null one and is judged as a name.
    const QHostAddress literal(host);
    if (!literal.isNull())
        return isPublic(literal);
    QString name = host.toLower();
    // A name may end with the root's dot: "localhost." means the same host as "localhost".
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    return name != QLatin1String("localhost") && !name.endsWith(QLatin1String(".localhost"));
}

QHostAddress LinkAddressPolicy::pick(const QList<QHostAddress>& addresses)
{
    if (addresses.isEmpty())
        return {};
    for (const QHostAddress& address : addresses) {
        if (!isPublic(address))
            return {};
    }
    return addresses.first();
}

void LinkAddressPolicy::allowForTesting(const QList<QHostAddress>& addresses)
{
    QMutexLocker lock(&s_mutex);
    s_allowed = addresses;
}

void LinkAddressPolicy::setResolverForTesting(const Resolver& resolver)
{
    QMutexLocker lock(&s_mutex);
    s_resolver = resolver;
}

LinkAddressPolicy::Resolver LinkAddressPolicy::resolverForTesting()
{
    QMutexLocker lock(&s_mutex);
    // Returns a copy, so the caller runs the resolver without holding the mutex.
    return s_resolver;
}
