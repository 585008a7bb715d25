#pragma once

#include <httplib.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace ondrel::server {

class BufferedSocketStream;

// An httplib::Server whose connections read their socket through a BufferedSocketStream
// (large reads instead of httplib's 4 KiB ones); requests are parsed, routed and answered by
// httplib as before. Replaces httplib's per-connection loop with the same rules: at most the
// keep-alive count of requests per connection, the keep-alive time-out between them, the read
// and write time-outs within them. An idle connection also ends within kStopCheckIntervalMs of
// stop(), so a stop does not wait out the keep-alive time-out.
//
// A request answered without reading its body (a refused upload, an oversized JSON body) must
// end its connection: the unread body would otherwise be read as the next request on it. Its
// handler calls endConnectionAfterAnswer(); the connection then sends its answer, stops sending
// and reads whatever the client still sends (at most kLingerMs) before closing, so a client
// still sending its body gets the answer instead of a reset connection.
//
// Configure it like any httplib::Server; connections are served on its task queue's threads.
class BufferedHttplibServer final : public httplib::Server
{
public:
    static constexpr int kStopCheckIntervalMs = 100;
    static constexpr int kLingerMs = 2000;

    // From a handler (or pre-routing handler) of this server: the connection of the request
    // being answered on this thread ends after the answer, which says "Connection: close".
    static void endConnectionAfterAnswer(httplib::Response &res);

    // From a content-reader handler of this server that does not call its content reader (and
    // so takes the body as sent, without httplib's decoding): the body's `length` bytes straight
    // from the connection, handed to `sink` in pieces of up to 256 KiB. True when all arrived;
    // false when the connection ended or timed out, or `sink` returned false, before that.
    // Throws std::logic_error outside such a handler.
    static bool receiveBody(std::uint64_t length, const std::function<bool(const char *, std::size_t)> &sink);

private:
    bool process_and_close_socket(::socket_t socket) override;
    // True when a next request has started to arrive within the keep-alive time-out.
    bool awaitNextRequest(const BufferedSocketStream &stream) const;
};

} // namespace ondrel::server
