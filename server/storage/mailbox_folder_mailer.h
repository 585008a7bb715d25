#pragma once

#include "storage/mailer.h"

#include <atomic>
#include <filesystem>

namespace ondrel::server {

// Development and test mailer: writes each message as one file "<time>-<seq>-<random>.eml" into
// a folder (DATA/mailbox), complete or not at all (written aside, then renamed). File names sort
// by the order the messages were written. The folder is private to the service's user (0700).
class MailboxFolderMailer final : public Mailer
{
public:
    explicit MailboxFolderMailer(std::filesystem::path folder);
    void send(const MailMessage &message) override;

    const std::filesystem::path &folder() const { return m_folder; }

private:
    std::filesystem::path m_folder;
    std::atomic<std::uint64_t> m_sequence{0};
};

// The message as RFC 5322 text with CRLF line ends (headers, blank line, body).
std::string formatMailMessage(const MailMessage &message, const std::string &from);

} // namespace ondrel::server
