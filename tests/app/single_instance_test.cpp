// One player per settings folder: a second start hands its arguments to the running player over
// a real local socket (the two players are two SingleInstance objects here).
#include "app/single_instance.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace ondrel::test {
namespace {

using app::SingleInstance;
using namespace Qt::StringLiterals;

TEST(SingleInstance, ASecondStartHandsItsArgumentsToTheRunningPlayer)
{
    TempDir dir;
    const QString endpoint = dir.file(u"player.socket"_s);
    SingleInstance running(endpoint);
    ASSERT_TRUE(running.listen());
    QSignalSpy received(&running, &SingleInstance::argumentsReceived);

    const QStringList arguments{u"file:///music/a%20b.mp3"_s, u"Jazz/ünïcode"_s};
    EXPECT_TRUE(SingleInstance(endpoint).forwardToRunning(arguments, u"/home/me"_s));
    EXPECT_TRUE(SingleInstance(endpoint).forwardToRunning({}, u"/"_s)); // a start from the menu: raise

    ASSERT_TRUE(waitUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received.at(0).at(0).toStringList(), arguments);
    EXPECT_EQ(received.at(0).at(1).toString(), u"/home/me");
    EXPECT_EQ(received.at(1).at(0).toStringList(), QStringList());
    // A live player keeps its endpoint: a start that raced it does not take it over.
    EXPECT_FALSE(SingleInstance(endpoint).listen());
}

TEST(SingleInstance, WithoutARunningPlayerTheStartGoesOnAndTakesOverALeftEndpoint)
{
    TempDir dir;
    const QString endpoint = dir.file(u"player.socket"_s);
    EXPECT_FALSE(SingleInstance(endpoint).forwardToRunning({u"/music"_s}, u"/"_s));

    // The socket file of a player that crashed: bound, never closed by its server.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = endpoint.toLocal8Bit();
    ASSERT_LT(path.size(), static_cast<qsizetype>(sizeof address.sun_path));
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(fd);
    EXPECT_FALSE(SingleInstance(endpoint).forwardToRunning({u"/music"_s}, u"/"_s));

    SingleInstance next(endpoint);
    ASSERT_TRUE(next.listen());
    QSignalSpy received(&next, &SingleInstance::argumentsReceived);
    EXPECT_TRUE(SingleInstance(endpoint).forwardToRunning({u"/music"_s}, u"/"_s));
    ASSERT_TRUE(waitUntil([&] { return received.size() == 1; }));
}

} // namespace
} // namespace ondrel::test
