#pragma once

#include <stdexcept>
#include <string>

namespace ondrel::server {

struct MailMessage
{
    std::string to; // a validated address (no white space or line breaks)
    std::string subject;
    std::string textBody; // UTF-8 plain text

    bool operator==(const MailMessage &) const = default;
};

class MailError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Sends one message; blocks the calling request thread until it is delivered or failed
// (MailError, with the transport's own message). Thread-safe. Implementations never log the
// body (it holds a login code) nor any credential.
class Mailer
{
public:
    virtual ~Mailer() = default;
    virtual void send(const MailMessage &message) = 0;
};

} // namespace ondrel::server
