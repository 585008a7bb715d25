#include "raw_http_connection.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace ondrel::servertest {

using Clock = std::chrono::steady_clock;

RawHttpConnection::RawHttpConnection(int port)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
        throw std::runtime_error("cannot connect to the service");
}

RawHttpConnection::~RawHttpConnection()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void RawHttpConnection::send(const std::string &bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("the service closed the connection");
        sent += std::size_t(n);
    }
}

void RawHttpConnection::shutdownWrite() { ::shutdown(m_fd, SHUT_WR); }

bool RawHttpConnection::receive(Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{m_fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char buffer[65536];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        m_pending.append(buffer, std::size_t(n));
        return true;
    }
}

std::optional<RawAnswer> RawHttpConnection::readAnswer(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    std::size_t headEnd;
    while ((headEnd = m_pending.find("\r\n\r\n")) == std::string::npos) {
        if (!receive(deadline))
            return std::nullopt;
    }
    RawAnswer answer;
    const std::string head = m_pending.substr(0, headEnd + 2);
    const auto firstSpace = head.find(' ');
    if (firstSpace == std::string::npos)
        return std::nullopt;
    answer.status = std::atoi(head.c_str() + firstSpace + 1);
    for (std::size_t at = head.find("\r\n") + 2; at < head.size();) {
        const auto end = head.find("\r\n", at);
        const std::string line = head.substr(at, end - at);
        at = end + 2;
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        answer.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    }
    const std::size_t length =
        answer.headers.count("content-length") ? std::stoul(answer.headers["content-length"]) : 0;
    while (m_pending.size() < headEnd + 4 + length) {
        if (!receive(deadline))
            return std::nullopt;
    }
    answer.body = m_pending.substr(headEnd + 4, length);
    m_pending.erase(0, headEnd + 4 + length);
    return answer;
}

bool RawHttpConnection::closedByService(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        pollfd p{m_fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (::poll(&p, 1, int(std::max<long>(left, 0))) <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno == ECONNRESET))
            return m_pending.empty();
        if (n < 0 && errno != EINTR)
            return false;
        if (n > 0)
            m_pending.append(buffer, std::size_t(n));
    }
    return false;
}

std::string putHead(const std::string &target, std::size_t contentLength, const std::string &extraHeaders)
{
    return "PUT " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/octet-stream\r\n"
           + "Content-Length: " + std::to_string(contentLength) + "\r\n" + extraHeaders + "\r\n";
}

} // namespace ondrel::servertest
