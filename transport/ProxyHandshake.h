#pragma once

#include "transport/ProxySettings.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/streambuf.hpp>

#include <functional>
#include <memory>
#include <string>

// The way through an HTTP CONNECT or SOCKS5 proxy on a TCP connection to it,
// up to the tunnel that carries the TLS handshake. Its steps run on the
// socket's executor; each keeps the handshake (and `owner`, which holds the
// socket) alive. It ends by calling `done` once: with an empty tag when the
// tunnel stands, else with the failed step's tag and why. Closing the socket
// ends it with an error.
class ProxyHandshake : public std::enable_shared_from_this<ProxyHandshake>
{
public:
    // Largest proxy reply head accepted before the handshake fails.
    static constexpr std::size_t kMaxReply = 8192;

    struct Outcome
    {
        std::string tag;   // empty: the tunnel stands
        std::string message;
        int code = 0;
        ProxySettings proxy;   // with the bound address and port a SOCKS5 proxy named
    };
    using Done = std::function<void(const Outcome&)>;

    ProxyHandshake(boost::asio::ip::tcp::socket& socket, std::shared_ptr<void> owner, ProxySettings proxy,
                   std::string host, std::string port, Done done);
    ProxyHandshake(const ProxyHandshake&) = delete;
    ProxyHandshake& operator=(const ProxyHandshake&) = delete;

    void start();

private:
    using error_code = boost::system::error_code;
    using Step = void (ProxyHandshake::*)(error_code, std::size_t);

    auto handler(Step step);
    // No error: true. Otherwise ends the handshake with it.
    bool proceed(const error_code& ec, const char* tag);
    void finish(const std::string& tag, const std::string& message, int code = 0);

    void write(std::string message, bool carriesCredentials);
    void read(std::size_t bytes, Step step);
    std::string takeBytes(std::size_t bytes);

    void startHttpConnect();
    void onHttpReply(error_code ec, std::size_t bytes);
    void onSocksGreetingReply(error_code ec, std::size_t bytes);
    void onSocksAuthReply(error_code ec, std::size_t bytes);
    void sendSocksConnect();
    void onSocksConnectReply(error_code ec, std::size_t bytes);
    void onSocksBoundAddress(error_code ec, std::size_t bytes);

    boost::asio::ip::tcp::socket& m_socket;
    std::shared_ptr<void> m_owner;
    ProxySettings m_proxy;
    const std::string m_host;
    const std::string m_port;
    Done m_done;
    boost::asio::streambuf m_buffer;
};
