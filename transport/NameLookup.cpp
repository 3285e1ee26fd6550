/*
 * Runs each blocking lookup on a detached thread and passes its answer through a gate shared by
 * the object and the thread. The gate's mutex is held during a delivery, so close() waits for one
 * under way and shuts out later ones.
 */
#include "transport/NameLookup.h"

#include <boost/asio/io_context.hpp>

#include <system_error>
#include <thread>

NameLookup::Answer NameLookup::system(const std::string& host, const std::string& port)
{
    boost::asio::io_context context;
    boost::asio::ip::tcp::resolver resolver(context);
    boost::system::error_code ec;
    const auto results = resolver.resolve(host, port, ec);
    Answer answer;
    if (ec) {
        answer.error = ec.message();
        answer.code = ec.value();
        return answer;
    }
    for (const auto& entry : results)
        answer.addresses.push_back(entry.endpoint());
    return answer;
}

NameLookup::NameLookup()
    : m_gate(std::make_shared<Gate>())
{
}

void NameLookup::start(const Function& lookup, const std::string& host, const std::string& port,
                       Deliver deliver) const
{
    // Captures the gate and copies of the arguments but not this object, which may be gone before
    // the lookup returns.
    auto run = [gate = m_gate, lookup, host, port, deliver] {
        const Answer answer = lookup ? lookup(host, port) : system(host, port);
        // Locked only after the lookup, so a slow resolver does not hold up close(). The mutex is
        // not recursive: deliver must not call close().
        std::lock_guard<std::mutex> lock(gate->mutex);
        if (gate->open)
            deliver(answer);
    };
    try {
        std::thread(std::move(run)).detach();
    } catch (const std::system_error& e) {
        Answer failed;
        failed.error = std::string("no thread for the name lookup: ") + e.what();
        failed.code = e.code().value();
        // This delivery runs on the caller's thread, before start() returns.
        std::lock_guard<std::mutex> lock(m_gate->mutex);
        if (m_gate->open)
            deliver(failed);
    }
}

void NameLookup::close()
{
    std::lock_guard<std::mutex> lock(m_gate->mutex);
    m_gate->open = false;
}
