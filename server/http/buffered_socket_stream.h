#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ondrel::server {

// One accepted connection's socket as httplib reads and writes it, with reads taken from the
// socket in pieces of up to kReadPieceBytes.
//
// Why: Debian's cpp-httplib is a compiled library whose own socket stream reads 4 KiB per
// readiness wait and system call (its receive buffer size is fixed at build time), so a 1 GiB
// upload cost about 520,000 system calls and ran at a third of the disk's speed. httplib reads a
// request line byte by byte and a body in 4 KiB pieces; served from this buffer, the same upload
// takes one wait and one receive per 256 KiB. HTTP itself (headers, Expect: 100-continue,
// keep-alive, bodies) stays httplib's; only the upload's body is taken with receive(), which
// hands the buffer's pieces over without copying them.
//
// Lives as long as its connection, across the keep-alive requests on it: bytes that arrived
// behind one request (a pipelined next request) stay buffered for the next one. Used by the
// one thread that serves the connection. Does not own the socket. Reads and writes wait at most
// their time-out for the socket; a wait that runs out fails the call (-1), as httplib expects.
class BufferedSocketStream final : public httplib::Stream
{
public:
    static constexpr std::size_t kReadPieceBytes = 256 * 1024;

    struct Timeouts
    {
        std::chrono::microseconds read;
        std::chrono::microseconds write;
    };

    BufferedSocketStream(int socket, Timeouts timeouts);
    ~BufferedSocketStream() override;
    BufferedSocketStream(const BufferedSocketStream &) = delete;
    BufferedSocketStream &operator=(const BufferedSocketStream &) = delete;

    // Bytes already received and not yet read (the start of a next request).
    bool hasBufferedBytes() const { return m_begin < m_end; }

    // Hands the next `length` bytes of the connection to `sink` in pieces of up to
    // kReadPieceBytes, straight from the receive buffer. True when all arrived; false when the
    // connection ends, a read times out, or `sink` returns false first.
    bool receive(std::uint64_t length, const std::function<bool(const char *, std::size_t)> &sink);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char *ptr, size_t size) override;
    ssize_t write(const char *ptr, size_t size) override;
    void get_remote_ip_and_port(std::string &ip, int &port) const override;
    void get_local_ip_and_port(std::string &ip, int &port) const override;
    ::socket_t socket() const override { return m_socket; }

private:
    // Waits for bytes (at most the read time-out) and receives up to a piece into the empty
    // buffer: its size, 0 at the end of the connection, -1 on a time-out or an error.
    ssize_t fill();

    int m_socket;
    Timeouts m_timeouts;
    std::unique_ptr<char[]> m_buffer; // allocated on the first read; pages are touched as bytes arrive
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
};

} // namespace ondrel::server
