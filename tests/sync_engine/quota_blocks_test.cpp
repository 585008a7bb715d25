/*
 * Checks how a "too many requests" error becomes a block on synchronisation: how long it lasts,
 * which account and vault it covers, and what the user is told. A test builds an error with
 * quotaError(), registers it under a scope key and asks active() for the same or another key. Time
 * comes from a fake clock that moves only when a test advances it, so retry times can be compared
 * exactly.
 */
#include "platform/fake_clock.h"
#include "state/auth_state.h"
#include "state/sync/quota_blocks.h"

#include <gtest/gtest.h>

namespace ondrel::state {
namespace {

using namespace std::chrono_literals;
using services::Json;
using services::SyncApiException;

// The status is fixed at 429. Body and code are separate because the quota code can be read from
// the body or be carried by the exception itself.
SyncApiException quotaError(Json body, std::optional<QString> code = std::nullopt)
{
    return SyncApiException(QStringLiteral("Too many requests"), 429, std::move(body), std::move(code));
}

AuthState account(std::optional<QString> email, QString deviceUid = QStringLiteral("device-1"))
{
    AuthState auth;
    auth.status = AuthStatus::loggedIn;
    auth.email = std::move(email);
    auth.deviceUid = std::move(deviceUid);
    return auth;
}

class QuotaBlocksTest : public ::testing::Test
{
protected:
    // Declared before `blocks`, which is constructed with it.
    platform::FakeClock clock;
    QuotaBlocks blocks{clock};
    const std::optional<QString> scope =
        QuotaBlocks::scopeKey(QStringLiteral("vault-1"), account(QStringLiteral("a@x.io")));
    QDateTime now() const { return clock.nowUtc().toLocalTime(); }
};

TEST_F(QuotaBlocksTest, TheBlockLastsAsTheAnswerSays)
{
    struct Case
    {
        const char *name;
        Json body;
        std::optional<QString> exceptionCode;
        qint64 seconds;
        std::optional<QString> code;
        const char *prefix;
    };
    // This ISO format drops milliseconds, so the exact 7200 seconds expected below needs the fake
    // clock to stand on a whole second.
    const QString twoHoursAhead = clock.nowUtc().addSecs(7200).toString(Qt::ISODate);
    const QString anHourAgo = clock.nowUtc().addSecs(-3600).toString(Qt::ISODate);
    // A positive retry_after_seconds decides, also as text, and 30.9 is cut to 30. At 0 the reset
    // time is used if it lies ahead. Otherwise the block lasts a full day, 86400 seconds. Codes
    // are trimmed and upper-cased.
    const std::vector<Case> cases{
        {"retry after as text",
         {{"code", "EGRESS_DAILY_QUOTA_EXCEEDED"}, {"retry_after_seconds", "90"}},
         std::nullopt,
         90,
         QStringLiteral("EGRESS_DAILY_QUOTA_EXCEEDED"),
         "The traffic limit has been reached"},
        {"reset ahead",
         {{"retry_after_seconds", 0}, {"reset_at", twoHoursAhead.toStdString()}},
         std::nullopt,
         7200,
         std::nullopt,
         "Synchronization limits have been reached"},
        {"reset in the past",
         {{"retry_after_seconds", 0}, {"reset_at", anHourAgo.toStdString()}},
         std::nullopt,
         86400,
         std::nullopt,
         "Synchronization limits have been reached"},
        {"code through the error",
         {{"error_code", "UPLOAD_DAILY_QUOTA_EXCEEDED"}},
         QStringLiteral("UPLOAD_DAILY_QUOTA_EXCEEDED"),
         86400,
         QStringLiteral("UPLOAD_DAILY_QUOTA_EXCEEDED"),
         "Download limit reached"},
        {"code in lower case, seconds truncated",
         {{"code", " sync_daily_quota_exceeded "}, {"retry_after_seconds", 30.9}},
         std::nullopt,
         30,
         QStringLiteral("SYNC_DAILY_QUOTA_EXCEEDED"),
         "Total synch limit reached"},
        {"a body that is no object", Json("slow down"), std::nullopt, 86400, std::nullopt,
         "Synchronization limits have been reached"},
    };
    for (const Case &c : cases) {
        // All cases share one scope, so each registration replaces the last, even with a shorter
        // block: the 30 seconds follow a full day and still win.
        const QuotaBlockInfo block = blocks.registerBlock(quotaError(c.body, c.exceptionCode), scope);
        EXPECT_EQ(block.retryAt, now().addSecs(c.seconds)) << c.name;
        EXPECT_EQ(block.code, c.code) << c.name;
        EXPECT_TRUE(
            QuotaBlocks::retryMessage(block).startsWith(QLatin1String(c.prefix) + QStringLiteral(". Retry after ")))
            << c.name << ": " << QuotaBlocks::retryMessage(block).toStdString();
        EXPECT_EQ(blocks.active(scope), block) << c.name;
    }
}

TEST_F(QuotaBlocksTest, TheMessageNamesTheLocalRetryMinute)
{
    // The seconds are cut, not rounded: 07:09:41 is shown as 07:09.
    const QuotaBlockInfo block{QStringLiteral("SYNC_DAILY_QUOTA_EXCEEDED"),
                               QDateTime(QDate(2026, 3, 5), QTime(7, 9, 41), Qt::LocalTime)};
    EXPECT_EQ(QuotaBlocks::retryMessage(block),
              QStringLiteral("Total synch limit reached. Retry after 2026-03-05 07:09."));
    // The expected text is converted at run time because it depends on the machine's time zone;
    // one hour east of UTC, 23:05 on 31 December is already 00:05 on 1 January 2027.
    const QuotaBlockInfo utc{std::nullopt, QDateTime(QDate(2026, 12, 31), QTime(23, 5), Qt::UTC)};
    EXPECT_EQ(QuotaBlocks::retryMessage(utc),
              QStringLiteral("Synchronization limits have been reached. Retry after ")
                  + utc.retryAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QLatin1Char('.'));
}

TEST_F(QuotaBlocksTest, ScopesAreAccountAndVault)
{
    struct Case
    {
        QString vault;
        AuthState auth;
        std::optional<QString> key;
    };
    // The key is the trimmed, lower-cased email and the trimmed vault id. Without an email the
    // device uid takes its place, and with neither the vault id stands alone. A blank vault id
    // gives no key at all.
    const std::vector<Case> cases{
        {QStringLiteral(" v1 "), account(QStringLiteral(" Alice@Example.COM ")),
         QStringLiteral("alice@example.com::v1")},
        {QStringLiteral("v1"), account(std::nullopt, QStringLiteral(" dev-9 ")), QStringLiteral("dev-9::v1")},
        {QStringLiteral("v1"), account(QStringLiteral("  "), QString()), QStringLiteral("v1")},
        {QStringLiteral("  "), account(QStringLiteral("a@x.io")), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QuotaBlocks::scopeKey(c.vault, c.auth), c.key) << c.vault.toStdString();
}

TEST_F(QuotaBlocksTest, ABlockHoldsOnlyForItsScopeAndUntilItsTime)
{
    // Each of these differs from `scope` in just one part, so a key that ignored the vault or the
    // account would show up.
    const auto otherVault = QuotaBlocks::scopeKey(QStringLiteral("vault-2"), account(QStringLiteral("a@x.io")));
    const auto otherAccount = QuotaBlocks::scopeKey(QStringLiteral("vault-1"), account(QStringLiteral("b@x.io")));
    blocks.registerBlock(quotaError({{"retry_after_seconds", 60}}), scope);
    // Without a scope nothing may be kept, so the lookup with no scope below still finds no block.
    blocks.registerBlock(quotaError({{"retry_after_seconds", 60}}), std::nullopt);
    EXPECT_TRUE(blocks.active(scope));
    EXPECT_FALSE(blocks.active(otherVault));
    EXPECT_FALSE(blocks.active(otherAccount));
    EXPECT_FALSE(blocks.active(std::nullopt));

    // The end is inclusive: exactly 60 seconds on, the block still holds, and one millisecond
    // later it is gone.
    clock.advance(60s);
    EXPECT_TRUE(blocks.active(scope)) << "still in force at its retry time";
    clock.advance(1ms);
    EXPECT_FALSE(blocks.active(scope));

    // Registered anew because the earlier block has run out; otherwise the last check would pass
    // even if clear() did nothing.
    blocks.registerBlock(quotaError({{"retry_after_seconds", 60}}), scope);
    blocks.clear();
    EXPECT_FALSE(blocks.active(scope));
}

} // namespace
} // namespace ondrel::state
