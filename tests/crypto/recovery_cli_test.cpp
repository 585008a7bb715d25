// The recovery commands of ondrel-cli, checked against an independent implementation of the
// formats (crosscheck.py) in both directions, and their refusals.
#include "support/temp_dir.h"

#include <QProcess>
#include <gtest/gtest.h>

using ondrel::test::TempDir;
using namespace Qt::StringLiterals;

namespace {

// Starts the built ondrel-cli as a child process, types the password into its standard input and
// judges it by exit code, standard output and standard error. All tests go through run, which
// returns the three together. One test leaves the work to a Python script that gets the path of
// the program and a scratch folder; the others check refusals, where standard output has to stay
// empty.
const QString kCli = QStringLiteral(ONDREL_BINARY_DIR "/ondrel-cli");

struct ProcessRun
{
    // -1 stands for a process that did not end normally, so a crash cannot pass for a real exit
    // code.
    int exitCode;
    QByteArray out;
    QByteArray err;
};

ProcessRun run(const QString &program, const QStringList &arguments, const QByteArray &input, int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForStarted());
    process.write(input);
    // Closing the channel gives the child its end of input. Without it, a program that reads to
    // the end would wait until the timeout.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(timeoutMs)) << program.toStdString();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

TEST(RecoveryCli, IndependentImplementationReadsAndWritesTheSameFormats)
{
    TempDir dir;
    const ProcessRun r =
        run(u"/usr/bin/python3"_s, {QStringLiteral(ONDREL_SOURCE_DIR "/tests/crypto/crosscheck.py"), kCli, dir.path()},
            {}, 600000);
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
}

TEST(RecoveryCli, OptionsAreCheckedBeforeAnyPasswordIsRead)
{
    const QString salt = u"AAECAwQFBgcICQoLDA0ODw=="_s;
    // Exit code 2 with the usage text means a wrong set of options: a missing or repeated --salt,
    // one without a value, or a password on the command line. Code 1 means that the options fit
    // but a value is malformed.
    const struct
    {
        QStringList arguments;
        int exitCode;
        const char *message;
    } cases[] = {
        {{u"content-id"_s, u"file"_s}, 2, "usage:"},
        {{u"content-id"_s, u"--salt"_s}, 2, "usage:"},
        {{u"content-id"_s, u"--salt"_s, salt, u"--password"_s, u"x"_s, u"file"_s}, 2, "usage:"},
        {{u"decrypt-name"_s, u"--salt"_s, salt, u"--salt"_s, salt, u"--playlist-uid"_s, u"u"_s, u"t"_s}, 2, "usage:"},
        {{u"decrypt-name"_s, u"--salt"_s, u"not base64"_s, u"--playlist-uid"_s, u"u"_s, u"t"_s}, 1, "--salt must be"},
        {{u"decrypt-blob"_s, u"--salt"_s, salt, u"--content-id"_s, u"abc"_s, u"b"_s, u"o"_s},
         1,
         "--content-id must be"},
    };
    for (const auto &c : cases) {
        const ProcessRun r = run(kCli, c.arguments, "password\n", 60000);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.arguments.join(u' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
}

TEST(RecoveryCli, EmptyPasswordIsRefused)
{
    TempDir dir;
    dir.write(u"a.bin"_s, "abc");
    // Salt and file are both good, which leaves the password as the reason for the refusal. Two
    // blanks count as no password.
    const ProcessRun r =
        run(kCli, {u"content-id"_s, u"--salt"_s, u"AAECAwQFBgcICQoLDA0ODw=="_s, dir.file(u"a.bin"_s)}, "  \n", 60000);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("no master password")) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
}

} // namespace
