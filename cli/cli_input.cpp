/*
 * Reads answers byte by byte from standard input, with prompts on stderr and only at a terminal.
 * The password reader also switches the echo off while its line is typed and wipes its working
 * strings on the way to SecureBytes; readLine() stops at the line break and leaves the rest for a
 * later read.
 */
#include "cli_input.h"

#include "cli_storage.h"

#include <QStringDecoder>

#include <cstdio>
#include <string>

#ifndef Q_OS_WIN
#include <termios.h>
#include <unistd.h>
#endif

namespace ondrel::cli {

namespace {

bool stdinIsTerminal()
{
#ifndef Q_OS_WIN
    return ::isatty(STDIN_FILENO) == 1;
#else
    return false;
#endif
}

} // namespace

services::crypto::SecureBytes readMasterPassword()
{
    QByteArray raw;
    const bool terminal = stdinIsTerminal();
#ifndef Q_OS_WIN
    termios saved{};
    if (terminal) {
        std::fputs("Master password: ", stderr);
        std::fflush(stderr);
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
#endif
    for (int c = std::getchar(); c != EOF; c = std::getchar()) {
        // Piped input keeps its line breaks as data; trimming later drops just those at the ends.
        if (terminal && c == '\n')
            break;
        raw.append(static_cast<char>(c));
    }
#ifndef Q_OS_WIN
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fputs("\n", stderr);
    }
#endif
    // Stateless makes a sequence cut off at the end of input an error instead of holding it back
    // for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(raw);
    services::crypto::secureWipe(raw);
    if (decoder.hasError()) {
        services::crypto::secureWipe(text);
        throw CliError("the master password on standard input is not UTF-8 text");
    }
    QString trimmed = text.trimmed();
    services::crypto::secureWipe(text);
    QByteArray utf8 = trimmed.toUtf8();
    services::crypto::secureWipe(trimmed);
    services::crypto::SecureBytes password = services::crypto::SecureBytes::copyOf(utf8);
    services::crypto::secureWipe(utf8);
    // Tested after trimming, so input of nothing but blanks is refused as well.
    if (password.isEmpty())
        throw CliError("no master password on standard input");
    return password;
}

QString readLine(const char *prompt)
{
    if (stdinIsTerminal()) {
        std::fputs(prompt, stderr);
        std::fflush(stderr);
    }
    std::string line;
    int c = std::getchar();
    for (; c != EOF && c != '\n'; c = std::getchar())
        line.push_back(static_cast<char>(c));
    const QString text = QString::fromStdString(line).trimmed();
    // A last line without a line break still counts, and a blank line comes back as an empty
    // string for the caller to judge.
    if (text.isEmpty() && c == EOF)
        throw CliError("standard input ended before the answer");
    return text;
}

} // namespace ondrel::cli
