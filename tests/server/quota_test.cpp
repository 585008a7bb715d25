#include "domain/quotas.h"
#include "sync_test_store.h"

#include <gtest/gtest.h>

using namespace ondrel::server;

namespace {

// 2026-03-05T23:59:30Z
constexpr std::int64_t kJustBeforeMidnightMs = 1772755170LL * 1000;

} // namespace

TEST(Quotas, EachKindRefusesPastItsLimitWithItsCodeUntilTheNextUtcMidnight)
{
    const QuotaConfig limits{3, 1000, 2000};
    struct Case
    {
        QuotaKind kind;
        QuotaUsage used;
        std::uint64_t amount;
        const char *refusedCode; // null: allowed
    };
    const std::vector<Case> cases = {
        {QuotaKind::SyncRequests, {2, 0, 0}, 1, nullptr},
        {QuotaKind::SyncRequests, {3, 0, 0}, 1, "SYNC_DAILY_QUOTA_EXCEEDED"},
        {QuotaKind::UploadBytes, {0, 400, 0}, 600, nullptr},
        {QuotaKind::UploadBytes, {0, 400, 0}, 601, "UPLOAD_DAILY_QUOTA_EXCEEDED"},
        {QuotaKind::UploadBytes, {0, 0, 0}, 1001, "UPLOAD_DAILY_QUOTA_EXCEEDED"},
        {QuotaKind::EgressBytes, {0, 0, 1999}, 1, nullptr},
        {QuotaKind::EgressBytes, {0, 0, 2000}, 1, "EGRESS_DAILY_QUOTA_EXCEEDED"},
        {QuotaKind::EgressBytes, {0, 0, 0}, UINT64_MAX, "EGRESS_DAILY_QUOTA_EXCEEDED"},
    };
    for (const auto &c : cases) {
        const auto refusal = quotaRefusal(c.kind, c.used, c.amount, limits, kJustBeforeMidnightMs);
        if (!c.refusedCode) {
            EXPECT_FALSE(refusal);
            continue;
        }
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->status(), 429);
        const auto body = refusal->body();
        EXPECT_EQ(body["code"], c.refusedCode);
        EXPECT_FALSE(body["error"].get<std::string>().empty());
        EXPECT_EQ(body["retry_after_seconds"], 30);
        EXPECT_EQ(body["reset_at"], "2026-03-06T00:00:00Z");
    }
}

TEST(Quotas, UsageIsChargedPerAccountAndStartsAgainAfterMidnight)
{
    test_support::SyncTestStore db;
    const Quotas quotas(QuotaConfig{2, 100, 100});
    auto charge = [&](const std::string &account, std::int64_t atMs) {
        try {
            db.store->write(
                [&](MetadataTx &tx) { quotas.charge(tx.sync(), account, QuotaKind::SyncRequests, 1, atMs); });
            return true;
        } catch (const ApiError &) {
            return false;
        }
    };
    EXPECT_TRUE(charge("acct", kJustBeforeMidnightMs));
    EXPECT_TRUE(charge("acct", kJustBeforeMidnightMs));
    EXPECT_FALSE(charge("acct", kJustBeforeMidnightMs + 29'999));
    EXPECT_TRUE(charge("other", kJustBeforeMidnightMs));
    EXPECT_TRUE(charge("acct", kJustBeforeMidnightMs + 30'000));
    db.store->read([&](MetadataTx &tx) {
        EXPECT_EQ(tx.sync().quotaUsage("acct", "2026-03-05"), (QuotaUsage{2, 0, 0}));
        EXPECT_EQ(tx.sync().quotaUsage("acct", "2026-03-06"), (QuotaUsage{1, 0, 0}));
    });
}
