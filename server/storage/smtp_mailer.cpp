/*
 * Delivers one mail message per call over SMTP with libcurl. send() formats the message, opens a
 * fresh handle, and lets readPayload() feed the text to libcurl piece by piece while the transfer
 * blocks the calling thread. The configuration is only read, and the state of a transfer lives on
 * the stack of send(). Failures surface as MailError.
 */
#include "storage/smtp_mailer.h"

#include "storage/mailbox_folder_mailer.h"
#include "util/log.h"

#include <curl/curl.h>

#include <cstring>
#include <memory>

namespace ondrel::server {
namespace {
struct Upload
{
    const std::string *text;
    std::size_t offset = 0;
};

std::size_t readPayload(char *buffer, std::size_t size, std::size_t count, void *userdata)
{
    auto *upload = static_cast<Upload *>(userdata);
    const std::size_t room = size * count;
    const std::size_t left = upload->text->size() - upload->offset;
    // At the end of the text this is 0, which tells libcurl that the message is complete. With 100
    // bytes of text and room for 64, the calls return 64, 36 and 0.
    const std::size_t n = std::min(room, left);
    std::memcpy(buffer, upload->text->data() + upload->offset, n);
    upload->offset += n;
    return n;
}
} // namespace

SmtpMailer::SmtpMailer(SmtpConfig config) : m_config(std::move(config)) {}

void SmtpMailer::send(const MailMessage &message)
{
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl)
        throw MailError("curl_easy_init failed");
    const bool implicitTls = m_config.security == "tls";
    const std::string url =
        std::string(implicitTls ? "smtps://" : "smtp://") + m_config.host + ":" + std::to_string(m_config.port);
    const std::string text = formatMailMessage(message, m_config.sender);
    const std::string from = "<" + m_config.sender + ">";
    const std::string to = "<" + message.to + ">";
    Upload upload{&text};
    char errorText[CURL_ERROR_SIZE] = {0};

    curl_slist *recipients = curl_slist_append(nullptr, to.c_str());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> rcpt(recipients, &curl_slist_free_all);

    CURL *c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    if (m_config.security == "starttls")
        curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 requires the certificate to match the host name.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_config.caFile.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, m_config.caFile.c_str());
    // With no user configured, no credentials are set for the relay.
    if (!m_config.user.empty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, m_config.user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, m_config.password.c_str());
    }
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &readPayload);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    // Makes libcurl send a message, reading its text through the callback above.
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);

    const CURLcode rc = curl_easy_perform(c);
    // The error buffer holds the more specific text but may stay empty, so the generic text for
    // the code is the fallback.
    if (rc != CURLE_OK)
        throw MailError(std::string("SMTP to ") + m_config.host + ": "
                        + (errorText[0] ? errorText : curl_easy_strerror(rc)));
    // Reached once the relay has accepted the message, which does not yet mean delivery to the
    // mailbox.
    logInfo(logcat::Mail, "message to " + message.to + " handed to " + m_config.host);
}

} // namespace ondrel::server
