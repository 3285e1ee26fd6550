#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <cstddef>
#include <string>
#include <vector>

// The addresses of one name, tried one after the other, and what each that
// did not answer said: the text of a connection that found none.
class AddressTrial
{
public:
    using Endpoint = boost::asio::ip::tcp::endpoint;

    explicit AddressTrial(std::size_t mostTried);
    void start(std::vector<Endpoint> addresses);
    bool exhausted() const;
    // The next address to try, and its number (1 for the first).
    Endpoint next();
    std::size_t current() const { return m_next; }
    // The address being tried did not answer.
    void missed(const std::string& why);
    // "no address answered: <address> (<why>), ..."
    std::string failureText() const;

private:
    std::size_t usable() const;

    std::size_t m_mostTried;
    std::vector<Endpoint> m_addresses;
    std::size_t m_next = 0;              // the one being tried is the one before
    std::vector<std::string> m_missed;   // "<address> (<why>)" for each failed one
};
