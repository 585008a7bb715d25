/*
 * Puts mail into a local folder instead of handing it to a mail server. send builds a file name
 * that sorts by time, has formatMailMessage render the text, writes that to a temporary file and
 * renames it into place. Concurrent calls share just the atomic sequence counter, so no lock is
 * needed. Failures to create, write or rename the file surface as MailError.
 */
#include "storage/mailbox_folder_mailer.h"

#include "util/crypto.h"
#include "util/log.h"
#include "util/secret_key_file.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace ondrel::server {

std::string formatMailMessage(const MailMessage &message, const std::string &from)
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char date[64];
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &tm);
    std::string domain = from.substr(from.find('@') == std::string::npos ? 0 : from.find('@') + 1);
    if (domain.empty())
        domain = "localhost";
    std::string body;
    // CR is dropped and LF becomes CRLF, so text that already has CRLF line ends does not get a
    // doubled CR.
    for (char c : message.textBody) {
        if (c == '\n')
            body += "\r\n";
        else if (c != '\r')
            body += c;
    }
    return "Date: " + std::string(date) + "\r\nFrom: " + from + "\r\nTo: " + message.to
           + "\r\nSubject: " + message.subject + "\r\nMessage-ID: <" + crypto::randomUuid() + "@" + domain
           + ">\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
           + body;
}

MailboxFolderMailer::MailboxFolderMailer(std::filesystem::path folder) : m_folder(std::move(folder))
{
    ensurePrivateDirectory(m_folder);
}

void MailboxFolderMailer::send(const MailMessage &message)
{
    using namespace std::chrono;
    const auto ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    std::string stamp = std::to_string(ns);
    // Zero padding makes text order equal number order: a 19-digit nanosecond count gets one
    // leading zero. The size test keeps the unsigned subtraction from wrapping.
    stamp = std::string(stamp.size() < 20 ? 20 - stamp.size() : 0, '0') + stamp;
    std::string seq = std::to_string(m_sequence.fetch_add(1));
    seq = std::string(seq.size() < 8 ? 8 - seq.size() : 0, '0') + seq;
    const std::string name = stamp + "-" + seq + "-" + crypto::toHex(crypto::randomBytes(4)) + ".eml";
    const std::filesystem::path target = m_folder / name;
    // The same folder keeps the rename within one file system, where it replaces the name in one
    // step.
    const std::filesystem::path temp = m_folder / ("." + name + ".tmp");

    const std::string text = formatMailMessage(message, "ondrel-server@localhost");
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw MailError("cannot write " + temp.string() + ": " + std::strerror(errno));
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(temp.c_str());
        throw MailError("cannot write " + target.string() + ": " + why);
    }
    logInfo(logcat::Mail, "message to " + message.to + " written to " + target.string());
}

} // namespace ondrel::server
