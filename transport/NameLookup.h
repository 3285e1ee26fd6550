#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <functional>
#include <string>
#include <vector>

// A name lookup put in place of the system's (tests): the addresses a host
// name stands for, in the order they are to be tried, or the error text of a
// failed lookup; the answer arrives delayMs after the lookup starts.
struct NameLookup
{
    struct Answer
    {
        std::vector<boost::asio::ip::tcp::endpoint> addresses;
        std::string error;
        int delayMs = 0;
    };
    using Function = std::function<Answer(const std::string& host, const std::string& port)>;
};
