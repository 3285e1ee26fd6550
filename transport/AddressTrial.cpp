/*
 * Walks through a name's addresses up to a fixed limit and gathers the reasons for failure. After
 * start(), the caller checks exhausted(), takes next(), and reports missed() before taking
 * another; failureText() then sums up.
 */
#include "transport/AddressTrial.h"

#include <algorithm>

namespace {

std::string addressText(const AddressTrial::Endpoint& endpoint)
{
    const std::string address = endpoint.address().to_string();
    const std::string port = std::to_string(endpoint.port());
    return endpoint.address().is_v6() ? "[" + address + "]:" + port : address + ":" + port;
}

} // namespace

AddressTrial::AddressTrial(std::size_t mostTried)
    : m_mostTried(mostTried)
{
}

void AddressTrial::start(std::vector<Endpoint> addresses)
{
    m_addresses = std::move(addresses);
    m_next = 0;
    m_missed.clear();
}

std::size_t AddressTrial::usable() const
{
    return std::min(m_addresses.size(), m_mostTried);
}

bool AddressTrial::exhausted() const
{
    return m_next >= usable();
}

AddressTrial::Endpoint AddressTrial::next()
{
    // There is no bounds check, so exhausted() must be false before the call.
    return m_addresses[m_next++];
}

void AddressTrial::missed(const std::string& why)
{
    if (m_next > 0)
        m_missed.push_back(addressText(m_addresses[m_next - 1]) + " (" + why + ")");
}

std::string AddressTrial::failureText() const
{
    std::string text = "no address answered: ";
    for (std::size_t i = 0; i < m_missed.size(); ++i)
        text += (i ? ", " : "") + m_missed[i];
    // With five addresses and a limit of three, this adds "2 more not tried".
    if (m_addresses.size() > usable())
        text += ", " + std::to_string(m_addresses.size() - usable()) + " more not tried";
    return text;
}
