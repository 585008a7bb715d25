#pragma once

#include "server_config.h"
#include "storage/mailer.h"

namespace ondrel::server {

// Sends through an SMTP relay with libcurl: STARTTLS required ("starttls"), implicit TLS
// ("tls"), or plain text to a relay on this machine ("none", refused for other hosts when the
// config is read). Certificates are verified. The password is only handed to libcurl.
// curl_global_init must have run (main does it).
class SmtpMailer final : public Mailer
{
public:
    explicit SmtpMailer(SmtpConfig config);
    void send(const MailMessage &message) override;

private:
    SmtpConfig m_config;
};

} // namespace ondrel::server
