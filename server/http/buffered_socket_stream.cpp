/*
 * Keeps one receive buffer per connection in front of the socket, while writes go straight out;
 * each socket read or write first waits in poll, bounded by its time-out. fill() alone receives,
 * and it overwrites the buffer from the start, so it may run only once m_begin has reached m_end.
 * read() and receive() both check this and then advance m_begin, so calls to the two can be mixed
 * without losing or repeating bytes.
 */
#include "http/buffered_socket_stream.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

namespace ondrel::server {
namespace {

// True when `events` are signalled on the socket within `timeout` (also for a closed or failed
// socket: the next receive or send reports it).
bool waitFor(int socket, short events, std::chrono::microseconds timeout)
{
    using namespace std::chrono;
    // Fixed once, before the loop: a signal that interrupts poll restarts the wait with what is
    // left, not with the full time-out.
    const auto deadline = steady_clock::now() + timeout;
    for (;;) {
        // The added 999 µs round up to whole milliseconds: 1 µs left waits 1 ms instead of
        // spinning with 0, and 1500 µs waits 2 ms. Past the deadline the value can turn negative,
        // which poll would take as "wait for ever", hence the clamp to 0 below.
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now() + microseconds(999));
        pollfd p{socket, events, 0};
        const int n = ::poll(&p, 1, int(std::max<milliseconds::rep>(left.count(), 0)));
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

// When the socket call fails, `ip` and `port` keep what the caller put in them.
void addressOf(int socket, bool peer, std::string &ip, int &port)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    auto *generic = reinterpret_cast<sockaddr *>(&address);
    if ((peer ? ::getpeername(socket, generic, &length) : ::getsockname(socket, generic, &length)) != 0)
        return;
    if (address.ss_family == AF_INET)
        port = ntohs(reinterpret_cast<sockaddr_in *>(&address)->sin_port);
    else if (address.ss_family == AF_INET6)
        port = ntohs(reinterpret_cast<sockaddr_in6 *>(&address)->sin6_port);
    std::array<char, NI_MAXHOST> host{};
    // NI_NUMERICHOST formats the address as digits, so no name lookup can hold up the serving
    // thread.
    if (::getnameinfo(generic, length, host.data(), socklen_t(host.size()), nullptr, 0, NI_NUMERICHOST) == 0)
        ip = host.data();
}

} // namespace

BufferedSocketStream::BufferedSocketStream(int socket, Timeouts timeouts) : m_socket(socket), m_timeouts(timeouts) {}

BufferedSocketStream::~BufferedSocketStream() = default;

bool BufferedSocketStream::is_readable() const
{
    return hasBufferedBytes() || waitFor(m_socket, POLLIN, m_timeouts.read);
}

bool BufferedSocketStream::is_writable() const { return waitFor(m_socket, POLLOUT, m_timeouts.write); }

ssize_t BufferedSocketStream::fill()
{
    if (!waitFor(m_socket, POLLIN, m_timeouts.read))
        return -1;
    if (!m_buffer)
        m_buffer.reset(new char[kReadPieceBytes]); // left uninitialised on purpose
    ssize_t n;
    do {
        n = ::recv(m_socket, m_buffer.get(), kReadPieceBytes, 0);
    } while (n < 0 && errno == EINTR);
#ifdef TCP_QUICKACK
    // Acknowledge what was read at once. A client that leaves Nagle's algorithm on (Qt's network
    // access does) holds the last piece of a request until its earlier pieces are acknowledged,
    // and a delayed acknowledgement would make every such request wait 40 ms for nothing.
    if (n > 0) {
        const int on = 1;
        ::setsockopt(m_socket, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    }
#endif
    // Also reset after a failure or the end of the connection: -1 must not become a huge m_end,
    // and hasBufferedBytes() has to say false.
    m_begin = 0;
    m_end = n > 0 ? std::size_t(n) : 0;
    return n;
}

ssize_t BufferedSocketStream::read(char *ptr, size_t size)
{
    if (!hasBufferedBytes()) {
        const ssize_t n = fill();
        if (n <= 0)
            return n;
    }
    // Hands out only what is buffered, without topping it up from the socket: with 100 bytes left,
    // a 4096-byte read returns 100 and the next call receives again.
    const std::size_t n = std::min(size, m_end - m_begin);
    std::memcpy(ptr, m_buffer.get() + m_begin, n);
    m_begin += n;
    return ssize_t(n);
}

bool BufferedSocketStream::receive(std::uint64_t length, const std::function<bool(const char *, std::size_t)> &sink)
{
    while (length > 0) {
        if (!hasBufferedBytes() && fill() <= 0)
            return false;
        // Never takes more than `length`, so bytes of a following request stay buffered. A
        // 300,000-byte body whose first fill brings 262,144 bytes leaves 37,856 for later pieces.
        const std::size_t n = std::size_t(std::min<std::uint64_t>(length, m_end - m_begin));
        const char *piece = m_buffer.get() + m_begin;
        // Counted as read before `sink` runs, so a refused piece is not handed out again. `piece`
        // points into the buffer and holds only until the next fill().
        m_begin += n;
        length -= n;
        if (!sink(piece, n))
            return false;
    }
    return true;
}

ssize_t BufferedSocketStream::write(const char *ptr, size_t size)
{
    if (!is_writable())
        return -1;
    ssize_t n;
    do {
        // MSG_NOSIGNAL makes a connection closed by the client fail this call instead of raising
        // SIGPIPE, which would end the process. Fewer than `size` bytes may go out; the count
        // returned tells the caller.
        n = ::send(m_socket, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
}

void BufferedSocketStream::get_remote_ip_and_port(std::string &ip, int &port) const
{
    addressOf(m_socket, true, ip, port);
}

void BufferedSocketStream::get_local_ip_and_port(std::string &ip, int &port) const
{
    addressOf(m_socket, false, ip, port);
}

} // namespace ondrel::server
