/*
 * Runs the keychain store against the real Secret Service and against a session bus that lacks it,
 * and checks the failure injection of the in-memory store. Store calls return coroutine tasks;
 * small helpers wait for a task and hand back its value or the kind of error it threw. The test
 * without the service starts this same binary again under dbus-run-session, and an environment
 * variable tells the child run to make the store calls instead of starting another child.
 */
#include "platform/keychain_secure_store.h"
#include "platform/memory_secure_store.h"
#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>

#include "support/wait.h"

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <ostream>

using ondrel::platform::KeychainSecureStore;
using ondrel::platform::MemorySecureStore;
using ondrel::platform::SecureStoreError;
using Kind = SecureStoreError::Kind;

namespace ondrel::platform {
// Readable kinds in failure messages.
void PrintTo(SecureStoreError::Kind kind, std::ostream *out)
{
    // Indexed by the enum's value, so the names have to stay in the order of Kind.
    constexpr const char *names[] = {"Unavailable", "AccessDenied", "Other"};
    *out << names[static_cast<int>(kind)];
}
} // namespace ondrel::platform

namespace {

void sync(QCoro::Task<> task) { ondrel::test::await(std::move(task)); }

std::optional<QString> sync(QCoro::Task<std::optional<QString>> task) { return ondrel::test::await(std::move(task)); }

// Works for tasks with and without a result, since overload resolution picks the matching sync().
// A result is dropped, success gives nullopt, and exceptions of other types pass through and fail
// the test.
template <typename Task>
std::optional<Kind> errorKind(Task task)
{
    try {
        sync(std::move(task));
    } catch (const SecureStoreError &e) {
        return e.kind();
    }
    return std::nullopt;
}

// Entries live in the user's real login keyring files, so every test gets its own service
// names and removes what it wrote.
class KeychainSecureStoreTest : public ::testing::Test
{
protected:
    // Remembers the name before the test can write under it, so TearDown() finds it even after a
    // failed assertion.
    QString newService()
    {
        m_services.append(QStringLiteral("OndrelTest-") + QUuid::createUuid().toString(QUuid::Id128));
        return m_services.last();
    }

    void TearDown() override
    {
        for (const QString &service : std::as_const(m_services)) {
            KeychainSecureStore store(service);
            // The keys have to cover what the tests write; a new key that is missing here would
            // stay in the user's keyring. Removing an entry that does not exist is no error, so
            // unused keys do no harm.
            for (const char *key : {"sync.refresh_token", "sync.device_key"})
                sync(store.remove(QString::fromLatin1(key)));
        }
    }

    const QString token = QStringLiteral("sync.refresh_token");
    const QString deviceKey = QStringLiteral("sync.device_key");

private:
    QStringList m_services;
};

TEST_F(KeychainSecureStoreTest, StoresOverwritesAndRemovesNonAsciiText)
{
    KeychainSecureStore store(newService());
    // Mixes umlauts, Cyrillic, an emoji outside the 16-bit range, quotes, a line break and a tab,
    // so an encoding or quoting mistake would change the value.
    const QString value = QStringLiteral("Grüße — ключ 🎵 \"q\"\n\ttail");

    EXPECT_EQ(sync(store.read(token)), std::nullopt);
    sync(store.write(token, value));
    EXPECT_EQ(sync(store.read(token)), value);

    // Writing to the same key replaces the value instead of adding a second entry.
    sync(store.write(token, QStringLiteral("second")));
    EXPECT_EQ(sync(store.read(token)), QStringLiteral("second"));

    sync(store.remove(token));
    EXPECT_EQ(sync(store.read(token)), std::nullopt);
    // The entry is already gone; removing it again must succeed quietly.
    EXPECT_NO_THROW(sync(store.remove(token)));
}

// Both stores use the same key names, so just the service name keeps their entries apart.
TEST_F(KeychainSecureStoreTest, KeysAndServicesAreIndependent)
{
    KeychainSecureStore first(newService());
    KeychainSecureStore second(newService());

    sync(first.write(token, QStringLiteral("first-token")));
    sync(first.write(deviceKey, QStringLiteral("first-device")));
    EXPECT_EQ(sync(second.read(token)), std::nullopt);

    sync(second.write(token, QStringLiteral("second-token")));
    // Removes one key of the first service; its other key and the second service must keep their
    // values.
    sync(first.remove(deviceKey));

    EXPECT_EQ(sync(first.read(token)), QStringLiteral("first-token"));
    EXPECT_EQ(sync(first.read(deviceKey)), std::nullopt);
    EXPECT_EQ(sync(second.read(token)), QStringLiteral("second-token"));
}

TEST_F(KeychainSecureStoreTest, CallsCompleteAfterTheStoreIsDestroyed)
{
    const QString service = newService();
    auto store = std::make_unique<KeychainSecureStore>(service);
    // Both tasks are created while the store exists and awaited after it is gone, so they must not
    // depend on the destroyed object.
    QCoro::Task<> write = store->write(token, QStringLiteral("kept"));
    QCoro::Task<std::optional<QString>> read = store->read(deviceKey);
    store.reset();

    sync(std::move(write));
    // The device key was not written, and a missing entry reads as nullopt, not as an error.
    EXPECT_EQ(sync(std::move(read)), std::nullopt);
    // A fresh store with the same service name shows that the write really reached the keyring.
    EXPECT_EQ(sync(KeychainSecureStore(service).read(token)), QStringLiteral("kept"));
}

// Runs this binary again on a private session bus where nothing provides the Secret
// Service; the child part below checks that every call reports Kind::Unavailable.
constexpr char childMarker[] = "ONDREL_KEYCHAIN_TEST_WITHOUT_SECRET_SERVICE";

TEST(KeychainSecureStoreWithoutServiceTest, EveryCallReportsUnavailable)
{
    // This branch runs in the child. It returns before the code that starts a process, which keeps
    // the child from starting children of its own.
    if (qEnvironmentVariableIsSet(childMarker)) {
        KeychainSecureStore store(QStringLiteral("OndrelTest-unavailable"));
        EXPECT_EQ(errorKind(store.read(QStringLiteral("sync.refresh_token"))), Kind::Unavailable);
        EXPECT_EQ(errorKind(store.write(QStringLiteral("sync.refresh_token"), QStringLiteral("v"))), Kind::Unavailable);
        EXPECT_EQ(errorKind(store.remove(QStringLiteral("sync.refresh_token"))), Kind::Unavailable);
        return;
    }

    const QString runner = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    if (runner.isEmpty())
        GTEST_SKIP() << "dbus-run-session not installed";

    // A session bus with no service directories: nothing can be activated on it.
    ondrel::test::TempDir dir;
    dir.write(QStringLiteral("bus.conf"), R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");

    QProcess child;
    // Starts from the full current environment, so the child keeps its library and display
    // settings and gains just the marker.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(childMarker), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    // Puts errors and normal output into one stream, so readAll() below shows the child's whole
    // report when it fails.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The "--" ends the runner's own options; what follows is the command to run. The filter
    // limits the child to this one test.
    child.start(runner, {QStringLiteral("--config-file=") + dir.file(QStringLiteral("bus.conf")), QStringLiteral("--"),
                         QCoreApplication::applicationFilePath(),
                         QStringLiteral("--gtest_filter=KeychainSecureStoreWithoutServiceTest.*")});
    // Waits up to 60 seconds; a child that hangs on the bus fails the test instead of blocking it.
    ASSERT_TRUE(child.waitForFinished(60000)) << "child did not finish";
    // Checked apart from the exit code, which means something just after a normal exit and not
    // after a crash.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
}

TEST(MemorySecureStoreTest, InjectedFailuresHitTheNextCallsInOrderAndChangeNothing)
{
    MemorySecureStore store({{QStringLiteral("a"), QStringLiteral("1")}});
    // Two failures are queued for three calls, so the third call has to succeed.
    store.failNextCalls(SecureStoreError(Kind::AccessDenied, QStringLiteral("denied")), 2);

    // Both calls are made before either completes; the failures follow call order.
    QCoro::Task<> failingWrite = store.write(QStringLiteral("a"), QStringLiteral("2"));
    QCoro::Task<> failingRemove = store.remove(QStringLiteral("a"));
    QCoro::Task<> write = store.write(QStringLiteral("b"), QStringLiteral("3"));

    EXPECT_EQ(errorKind(std::move(failingWrite)), Kind::AccessDenied);
    EXPECT_EQ(errorKind(std::move(failingRemove)), Kind::AccessDenied);
    sync(std::move(write));
    // Key a still has its first value: the failed write did not replace it and the failed remove
    // did not delete it.
    EXPECT_EQ(store.values(), (QMap<QString, QString>{{QStringLiteral("a"), QStringLiteral("1")},
                                                      {QStringLiteral("b"), QStringLiteral("3")}}));
}

} // namespace
