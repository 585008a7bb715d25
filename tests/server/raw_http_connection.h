#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace ondrel::servertest {

// One answer as it arrived on the wire.
struct RawAnswer
{
    int status = 0;
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
};

// A loopback connection to the service that sends bytes exactly as given (requests httplib's
// client would not send: pipelined requests, bodies shorter or longer than declared, an
// Expect: 100-continue handshake) and reads answers one by one. Every wait has a deadline.
class RawHttpConnection
{
public:
    explicit RawHttpConnection(int port);
    ~RawHttpConnection();
    RawHttpConnection(const RawHttpConnection &) = delete;
    RawHttpConnection &operator=(const RawHttpConnection &) = delete;

    void send(const std::string &bytes); // throws when the service has closed the connection
    void shutdownWrite();                // the client's end of the body: the service reads EOF

    // The next answer (an interim 100 Continue counts as one); none when the connection ends or
    // `timeout` passes first.
    std::optional<RawAnswer> readAnswer(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // True when the service closes the connection within `timeout`, with no byte left to read.
    bool closedByService(std::chrono::milliseconds timeout = std::chrono::seconds(20));

private:
    // Receives more bytes before `deadline`; false at the end of the connection or the deadline.
    bool receive(std::chrono::steady_clock::time_point deadline);

    int m_fd = -1;
    std::string m_pending;
};

// "PUT <target>" with a Content-Length and any further header lines (each ending in CRLF).
std::string putHead(const std::string &target, std::size_t contentLength, const std::string &extraHeaders = {});

} // namespace ondrel::servertest
