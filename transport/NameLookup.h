#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Looks host names up, each lookup on a thread of its own: the system's
// resolver blocks for as long as its name servers take and cannot be
// cancelled, and nobody (least of all a quitting program) must wait for it.
// Copies share one gate; once it is closed no answer is delivered any more,
// and a lookup still running ends on its own and is forgotten.
class NameLookup
{
public:
    struct Answer
    {
        std::vector<boost::asio::ip::tcp::endpoint> addresses;   // in the order to try them
        std::string error;                                        // empty: the lookup worked
        int code = 0;
    };
    // Blocking; may be called on any thread.
    using Function = std::function<Answer(const std::string& host, const std::string& port)>;
    using Deliver = std::function<void(const Answer& answer)>;

    // The system's resolver (all address families).
    static Answer system(const std::string& host, const std::string& port);

    NameLookup();

    // Runs `lookup` (the system's when empty) for host and port on a new
    // thread and hands its answer to `deliver` there, unless the gate was
    // closed first.
    void start(const Function& lookup, const std::string& host, const std::string& port, Deliver deliver) const;
    // After this returns nothing is delivered any more (an answer being
    // delivered is waited for).
    void close();

private:
    struct Gate
    {
        std::mutex mutex;
        bool open = true;
    };
    std::shared_ptr<Gate> m_gate;
};
