/*
 * Runs the command-line client as a child process and turns what it leaves behind into a CliResult
 * that tests can query. A CliDevice fixes the home folder, music folder and service address, so
 * successive commands share state only through those folders and the service. The run functions
 * differ in how they feed standard input and which streams they keep apart, but all end in
 * finished(). Commands are synchronous: each call blocks until the process ends or its wait times
 * out.
 */
#pragma once

// One device of a two-device test: `ondrel-cli` run as the user runs it, with its own per-user
// folder (settings and secure store namespace) and its own storage folder, against the real
// `ondrel-server`.
#include "server/server_fixture.h"
#include "support/temp_dir.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace ondrel::test {

struct CliResult
{
    // Also reported for a crashed process, so a test expecting exit code 1 does not take a crash
    // for an ordinary refusal.
    int exitCode = -1;
    QByteArray out;
    QString errors;

    // The standard output's lines, each a JSON object.
    QList<QJsonObject> objects() const
    {
        QList<QJsonObject> list;
        // Output ending in a newline leaves an empty last piece: "{}\n" splits into "{}" and "",
        // and only the first is parsed.
        for (const QByteArray &line : out.split('\n')) {
            if (line.trimmed().isEmpty())
                continue;
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
            // A line that fails to parse is recorded as a test failure but still adds an empty
            // object, so the list keeps one entry per non-blank line.
            EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
            list << doc.object();
        }
        return list;
    }
    QJsonObject object() const
    {
        const QList<QJsonObject> list = objects();
        EXPECT_EQ(list.size(), 1) << out.toStdString();
        // With no output, value(0) gives an empty object where indexing would be out of bounds.
        return list.value(0);
    }
    // For assertion messages.
    std::string describe() const
    {
        return "exit " + std::to_string(exitCode) + "\nstdout: " + out.toStdString()
               + "\nstderr: " + errors.toStdString();
    }
};

class CliDevice
{
public:
    // Applies to each wait separately: login() can spend it once on the prompt and again on the
    // exit.
    static constexpr int kCommandTimeoutMs = 120000;

    CliDevice(const servertest::ServerProcess &server, const QString &name)
        : m_server(server), m_home(m_root.file(name + QStringLiteral("-home"))),
          m_storage(m_root.file(name + QStringLiteral("-music")))
    {
        QDir().mkpath(m_storage);
    }

    QString home() const { return m_home; }
    QString storage() const { return m_storage; }
    QString file(const QString &relative) const { return m_storage + QLatin1Char('/') + relative; }

    // `ondrel-cli --home HOME --server URL ARGUMENTS`, with `input` on standard input.
    CliResult run(const QStringList &arguments, const QByteArray &input = {}) const
    {
        return runAt(QString::fromStdString(m_server.baseUrl()), arguments, input);
    }

    // As run(), with another service address for --server.
    CliResult runAt(const QString &serverUrl, const QStringList &arguments, const QByteArray &input = {}) const
    {
        QProcess process;
        process.start(executable(),
                      QStringList{QStringLiteral("--home"), m_home, QStringLiteral("--server"), serverUrl} + arguments);
        // An ASSERT_ macro returns without a value and would not compile here, so failures are
        // recorded and a result is still returned.
        EXPECT_TRUE(process.waitForStarted());
        if (!input.isEmpty())
            process.write(input);
        // Gives the client end-of-file after the input, so a read beyond it ends instead of
        // blocking until the timeout.
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(kCommandTimeoutMs)) << arguments.join(u' ').toStdString();
        return finished(process);
    }

    // As run(), on a terminal (a pseudo-terminal made by script(1)); stdout and stderr arrive
    // together in `out`.
    CliResult runOnTerminal(const QStringList &arguments) const
    {
        QStringList words{executable(), QStringLiteral("--home"), m_home, QStringLiteral("--server"),
                          QString::fromStdString(m_server.baseUrl())};
        words += arguments;
        QString command;
        // Each word is single-quoted for the shell that script starts; a quote inside closes,
        // escapes and reopens, so it's becomes 'it'\''s'.
        for (QString word : words)
            command += QStringLiteral(" '") + word.replace(u'\'', QStringLiteral("'\\''")) + u'\'';
        QProcess process;
        // The e flag passes on the command's exit code, which exitCode would otherwise not
        // reflect.
        process.start(QStringLiteral("script"), {QStringLiteral("-qec"), command, QStringLiteral("/dev/null")});
        EXPECT_TRUE(process.waitForStarted());
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(kCommandTimeoutMs)) << arguments.join(u' ').toStdString();
        return finished(process);
    }

    // `login EMAIL` as a user does it: the code is read from the mail the service sent and typed.
    CliResult login(const QString &email) const
    {
        QProcess process;
        process.start(executable(), globalArguments() + QStringList{QStringLiteral("login"), email});
        EXPECT_TRUE(process.waitForStarted());
        // waitForReadyRead() watches only the current read channel, and the prompt is awaited on
        // standard error.
        process.setReadChannel(QProcess::StandardError);
        QByteArray errors;
        const QDeadlineTimer deadline(kCommandTimeoutMs);
        // The text may arrive in pieces, so the search runs over everything gathered so far.
        while (!errors.contains("code was sent") && process.state() == QProcess::Running && !deadline.hasExpired()) {
            process.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
            errors += process.readAllStandardError();
        }
        if (errors.contains("code was sent")) {
            const auto code = m_server.latestMailboxCode(email.toLower().toStdString());
            EXPECT_TRUE(code.has_value()) << "no sign-in mail to " << email.toStdString();
            process.write(QByteArray::fromStdString(code.value_or("") + "\n"));
        }
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(kCommandTimeoutMs));
        CliResult result = finished(process);
        // The loop already drained this part from the process, so it is put back in front of what
        // finished() read.
        result.errors.prepend(QString::fromUtf8(errors));
        return result;
    }

    CliResult unlock(const QString &password) const
    {
        return run({QStringLiteral("unlock")}, password.toUtf8() + '\n');
    }

private:
    static QString executable() { return QStringLiteral(ONDREL_BINARY_DIR "/ondrel-cli"); }

    QStringList globalArguments() const
    {
        return {QStringLiteral("--home"), m_home, QStringLiteral("--server"),
                QString::fromStdString(m_server.baseUrl())};
    }

    static CliResult finished(QProcess &process)
    {
        CliResult result;
        // exitCode() is meaningful only after a normal exit.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = process.readAllStandardOutput();
        result.errors = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    // Held by reference, so the server must outlive the device.
    const servertest::ServerProcess &m_server;
    // Must stay declared before the two paths, whose initializers call it.
    TempDir m_root;
    QString m_home;
    QString m_storage;
};

} // namespace ondrel::test
