#include "http/buffered_httplib_server.h"

#include "http/buffered_socket_stream.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace ondrel::server {
namespace {

thread_local bool t_endAfterAnswer = false;
thread_local BufferedSocketStream *t_connection = nullptr; // the connection this thread serves

// Marks the connection this thread serves for the length of one request.
class CurrentRequest
{
public:
    explicit CurrentRequest(BufferedSocketStream &connection)
    {
        t_connection = &connection;
        t_endAfterAnswer = false;
    }
    ~CurrentRequest() { t_connection = nullptr; }
    bool endsConnection() const { return t_endAfterAnswer; }
};

// Stops sending, then discards what the client still sends until it closes its side or
// `lingerMs` pass; closing with unread bytes would reset the connection and could destroy the
// answer before the client read it.
void lingerAndDiscardInput(int socket, int lingerMs)
{
    using namespace std::chrono;
    ::shutdown(socket, SHUT_WR);
    const auto deadline = steady_clock::now() + milliseconds(lingerMs);
    for (;;) {
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0)
            return;
        pollfd p{socket, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return;
        // On TCP, MSG_TRUNC discards the bytes without copying them anywhere.
        const ssize_t n = ::recv(socket, nullptr, 1 << 20, MSG_TRUNC | MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            return;
    }
}

} // namespace

void BufferedHttplibServer::endConnectionAfterAnswer(httplib::Response &res)
{
    t_endAfterAnswer = true;
    if (!res.has_header("Connection"))
        res.set_header("Connection", "close");
}

bool BufferedHttplibServer::receiveBody(std::uint64_t length,
                                        const std::function<bool(const char *, std::size_t)> &sink)
{
    if (!t_connection)
        throw std::logic_error("receiveBody outside a request of BufferedHttplibServer");
    return t_connection->receive(length, sink);
}

bool BufferedHttplibServer::process_and_close_socket(::socket_t socket)
{
    using std::chrono::microseconds;
    using std::chrono::seconds;
    BufferedSocketStream stream(socket, {seconds(read_timeout_sec_) + microseconds(read_timeout_usec_),
                                         seconds(write_timeout_sec_) + microseconds(write_timeout_usec_)});
    bool served = false;
    bool inputLeft = false;
    for (std::size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
        if (!awaitNextRequest(stream))
            break;
        bool closed = false;
        bool endNow = false;
        {
            CurrentRequest current(stream);
            served = process_request(stream, left == 1, closed, nullptr);
            endNow = current.endsConnection();
        }
        if (!served || endNow) {
            inputLeft = true; // a request read only in part, or a body left unread
            break;
        }
        if (closed)
            break;
    }
    if (inputLeft)
        lingerAndDiscardInput(socket, kLingerMs);
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
    return served;
}

bool BufferedHttplibServer::awaitNextRequest(const BufferedSocketStream &stream) const
{
    using namespace std::chrono;
    if (stream.hasBufferedBytes())
        return true;
    const auto deadline = steady_clock::now() + seconds(keep_alive_timeout_sec_);
    for (;;) {
        if (svr_sock_ == INVALID_SOCKET)
            return false;
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{stream.socket(), POLLIN, 0};
        const int n = ::poll(&p, 1, int(std::min<milliseconds::rep>(left, kStopCheckIntervalMs)));
        if (n > 0)
            return true; // also a closed connection: the request reader sees its end
        if (n < 0 && errno != EINTR)
            return false;
    }
}

} // namespace ondrel::server
