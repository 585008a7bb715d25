// The metadata store on PostgreSQL where it differs from SQLite: several processes (here,
// several stores on one database) migrating at once and writing the same rows at once. The
// rest of the service suite runs on PostgreSQL through tests/server/with_postgres.sh; without
// ONDREL_TEST_POSTGRES these tests are skipped.
#include "server_fixture.h"

#include "domain/api_error.h"
#include "domain/quotas.h"
#include "storage/pg_connection.h"
#include "storage/pg_metadata_store.h"
#include "storage/pg_migrations.h"
#include "storage/sqlite_connection.h"
#include "storage/sqlite_metadata_store.h"
#include "storage/sqlite_migrations.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

using namespace ondrel::server;
using ondrel::servertest::TestDatabase;
using ondrel::servertest::testPostgresUrl;

namespace {

constexpr std::int64_t kNoonMs = 1'772'712'000'000; // 2026-03-05T12:00:00Z

#define REQUIRE_POSTGRES()                                                                                             \
    const auto cluster = testPostgresUrl();                                                                            \
    if (!cluster)                                                                                                      \
    GTEST_SKIP() << "no PostgreSQL cluster (run under tests/server/with_postgres.sh)"

std::set<std::pair<std::string, std::string>> postgresColumns(const std::string &url)
{
    PgConnection db(url);
    auto q = db.prepare("SELECT table_name, column_name FROM information_schema.columns "
                        "WHERE table_schema = 'public' AND table_name <> 'schema_version'");
    std::set<std::pair<std::string, std::string>> out;
    while (q->step())
        out.insert({q->text(0), q->text(1)});
    return out;
}

std::set<std::pair<std::string, std::string>> sqliteColumns(const std::filesystem::path &file)
{
    SqliteMetadataStore store(file); // migrated
    SqliteConnection db(file.string(), 1000);
    auto q = db.prepare("SELECT m.name, p.name FROM sqlite_master m JOIN pragma_table_info(m.name) p "
                        "WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite_%'");
    std::set<std::pair<std::string, std::string>> out;
    while (q->step())
        out.insert({q->text(0), q->text(1)});
    return out;
}

} // namespace

TEST(SchemaSteps, SqliteAndPostgresHaveTheSameVersions)
{
    std::vector<int> sqlite, postgres;
    for (const auto &step : sqliteMigrations())
        sqlite.push_back(step.version);
    for (const auto &step : pgMigrations())
        postgres.push_back(step.version);
    EXPECT_EQ(sqlite, postgres);
}

TEST(PostgresStore, SchemaHasTheTablesAndColumnsOfSqlite)
{
    REQUIRE_POSTGRES();
    TestDatabase database(*cluster);
    PgMetadataStore store(database.url());
    auto postgres = postgresColumns(database.url());
    EXPECT_EQ(postgres.erase({"vaults", "row_order"}), 1u); // SQLite's implicit rowid
    const auto dir = ondrel::servertest::makeTempDir("ondrel_schema_");
    EXPECT_EQ(postgres, sqliteColumns(dir / "metadata.sqlite3"));
    std::filesystem::remove_all(dir);
}

TEST(PostgresStore, MigrationsRunOnceWhenProcessesStartTogether)
{
    REQUIRE_POSTGRES();
    TestDatabase database(*cluster);
    std::vector<std::thread> starters;
    std::atomic<int> opened{0};
    for (int i = 0; i < 6; ++i) {
        starters.emplace_back([&] {
            PgMetadataStore store(database.url(), 2);
            ++opened;
        });
    }
    for (auto &t : starters)
        t.join();
    EXPECT_EQ(opened.load(), 6);
    PgConnection db(database.url());
    auto q = db.prepare("SELECT version, COUNT(*) FROM schema_version GROUP BY version ORDER BY version");
    std::vector<std::pair<std::int64_t, std::int64_t>> rows;
    while (q->step())
        rows.push_back({q->int64(0), q->int64(1)});
    std::vector<std::pair<std::int64_t, std::int64_t>> expected;
    for (const auto &step : pgMigrations())
        expected.push_back({step.version, 1});
    EXPECT_EQ(rows, expected);
}

// Two stores stand for two service processes: every charge of a quota and every appended
// event is counted exactly once, though the transactions race on the same rows. Writes in order
// of the account's key queue for each other instead: none is run a second time.
TEST(PostgresStore, RacingWritersOfTwoProcessesLoseNothingAndApplyNothingTwice)
{
    REQUIRE_POSTGRES();
    for (const bool inOrder : {false, true}) {
        SCOPED_TRACE(inOrder ? "writes in order of the account" : "plain writes");
        TestDatabase database(*cluster);
        PgMetadataStore first(database.url(), 4);
        PgMetadataStore second(database.url(), 4);
        const std::string vault = "0b0b0b0b-0000-4000-8000-00000000000a";
        first.write([&](MetadataTx &tx) {
            tx.accounts().insertAccount({"acct", "a@example.com", std::string(16, '\0'), 0});
            tx.vaults().insertVault({vault, "acct", "Music", "merge_all", "", 0, 0});
        });
        const Quotas quotas(QuotaConfig{1'000'000, 1LL << 40, 1LL << 40});
        constexpr int kThreads = 8;
        constexpr int kRounds = 25;
        std::atomic<int> failures{0};
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t) {
            writers.emplace_back([&, t] {
                MetadataStore &store = t % 2 ? static_cast<MetadataStore &>(second) : first;
                const auto work = [&](MetadataTx &tx) {
                    quotas.charge(tx.sync(), "acct", QuotaKind::SyncRequests, 1, kNoonMs);
                    tx.sync().appendEvent(vault, "device-" + std::to_string(t), "track_upsert", "{}", kNoonMs);
                };
                for (int i = 0; i < kRounds; ++i) {
                    try {
                        inOrder ? store.writeInOrder("acct", work) : store.write(work);
                    } catch (const StoreError &) {
                        ++failures;
                    }
                }
            });
        }
        for (auto &w : writers)
            w.join();
        ASSERT_EQ(failures.load(), 0) << "transactions still in conflict after every attempt";
        first.read([&](MetadataTx &tx) {
            EXPECT_EQ(tx.sync().quotaUsage("acct", "2026-03-05").syncRequests, std::uint64_t(kThreads * kRounds));
            const auto events = tx.sync().eventsAfter(vault, 0, 10'000);
            EXPECT_EQ(events.size(), std::size_t(kThreads * kRounds));
            std::set<std::int64_t> ids;
            for (const auto &e : events)
                ids.insert(e.id);
            EXPECT_EQ(ids.size(), events.size());
        });
        if (inOrder)
            EXPECT_EQ(first.retries() + second.retries(), 0u);
    }
}

TEST(PostgresStore, BytesAndNullsRoundTrip)
{
    REQUIRE_POSTGRES();
    TestDatabase database(*cluster);
    PgMetadataStore store(database.url());
    const std::string salt("\0\x01\xff\x7f'\"\\?x", 10);
    store.write([&](MetadataTx &tx) {
        tx.accounts().insertAccount({"acct", "o'brien?@example.com", salt, 5});
        tx.accounts().insertTokenFamily({"fam", "acct", "dev", "linux", 6, std::nullopt});
    });
    store.read([&](MetadataTx &tx) {
        const auto account = tx.accounts().findAccountByEmail("o'brien?@example.com");
        ASSERT_TRUE(account);
        EXPECT_EQ(account->salt, salt);
        const auto family = tx.accounts().findTokenFamily("fam");
        ASSERT_TRUE(family);
        EXPECT_FALSE(family->revokedAtMs);
    });
}

TEST(PostgresStore, AnUnreachableDatabaseFailsWithoutShowingThePassword)
{
    try {
        PgMetadataStore store("postgresql://someone:s3cret-pass@127.0.0.1:1/nothing?connect_timeout=2");
        FAIL() << "opened an unreachable database";
    } catch (const StoreError &e) {
        const std::string message = e.what();
        EXPECT_EQ(message.find("s3cret-pass"), std::string::npos) << message;
        EXPECT_NE(message.find("127.0.0.1:1/nothing"), std::string::npos) << message;
    }
}
