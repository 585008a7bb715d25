// The account commands of ondrel-cli against the real service: two per-user folders are two
// devices with their own login and their own remembered master password.
#include "cli_device.h"

#include <QDateTime>

using namespace Qt::StringLiterals;
using ondrel::servertest::ServerProcess;
using ondrel::test::CliDevice;
using ondrel::test::CliResult;

namespace {

ServerProcess::Options nowOptions()
{
    ServerProcess::Options options;
    options.startTimeMs = QDateTime::currentMSecsSinceEpoch();
    return options;
}

TEST(CliAccountTest, LoginUnlockAndLogoutKeepEachPerUserFolderApart)
{
    ServerProcess server(nowOptions());
    CliDevice a(server, u"a"_s);
    CliDevice b(server, u"b"_s);

    const CliResult login = a.login(u"Listener@Example.com"_s);
    ASSERT_EQ(login.exitCode, 0) << login.describe();
    EXPECT_EQ(login.object().value(u"status"_s).toString(), u"loggedIn"_s);
    EXPECT_EQ(login.object().value(u"email"_s).toString(), u"listener@example.com"_s);

    // B has its own per-user folder: A's login is not B's.
    const CliResult notLoggedIn = b.unlock(u"correct horse battery staple"_s);
    EXPECT_EQ(notLoggedIn.exitCode, 1) << notLoggedIn.describe();
    EXPECT_TRUE(notLoggedIn.errors.contains(u"Not logged in"_s)) << notLoggedIn.describe();

    const CliResult unlocked = a.unlock(u"correct horse battery staple"_s);
    ASSERT_EQ(unlocked.exitCode, 0) << unlocked.describe();
    EXPECT_EQ(unlocked.object().value(u"status"_s).toString(), u"unlocked"_s);

    // The remembered password's probe refuses another password on this device.
    const CliResult wrong = a.unlock(u"not the password"_s);
    EXPECT_EQ(wrong.exitCode, 1) << wrong.describe();
    EXPECT_TRUE(wrong.errors.contains(u"Wrong master password."_s)) << wrong.describe();

    const CliResult logout = a.run({u"logout"_s});
    ASSERT_EQ(logout.exitCode, 0) << logout.describe();
    EXPECT_EQ(logout.object().value(u"status"_s).toString(), u"loggedOut"_s);
    const CliResult afterLogout = a.unlock(u"correct horse battery staple"_s);
    EXPECT_EQ(afterLogout.exitCode, 1) << afterLogout.describe();
    EXPECT_TRUE(afterLogout.errors.contains(u"Not logged in"_s)) << afterLogout.describe();
}

TEST(CliAccountTest, ARefusedCodeOrServiceAddressFailsWithTheReason)
{
    ServerProcess server(nowOptions());
    CliDevice a(server, u"a"_s);
    const CliResult wrongCode = a.run({u"login"_s, u"listener@example.com"_s}, "000000\n");
    EXPECT_EQ(wrongCode.exitCode, 1) << wrongCode.describe();
    EXPECT_TRUE(wrongCode.errors.contains(u"ondrel-cli: "_s)) << wrongCode.describe();

    // A bearer token never goes to another computer over plain http.
    const CliResult plainHttp = a.runAt(u"http://example.com"_s, {u"logout"_s});
    EXPECT_EQ(plainHttp.exitCode, 1) << plainHttp.describe();
    EXPECT_TRUE(plainHttp.errors.contains(u"--server"_s)) << plainHttp.describe();
}

} // namespace
