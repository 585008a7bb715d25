#pragma once

#include "storage/account_repository.h"
#include "storage/sync_metadata.h"
#include "storage/vault_repository.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace ondrel::server {

// A failure of the metadata store, with the engine's own message.
class StoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The store stayed locked by other writers longer than its busy time-out (answered 503).
class StoreBusyError : public StoreError
{
public:
    using StoreError::StoreError;
};

// The repositories of one open transaction. Valid only inside MetadataStore::write/read.
//
// Adding an area (e.g. the sync exchange): declare an interface `FooRepository` in
// storage/foo_repository.h, add `virtual FooRepository &foo() = 0;` here, implement it once in
// storage/sql_foo_repository.* on a `SqlSession &` (one SQL text for SQLite and PostgreSQL),
// add its tables to both sqlite_migrations.cpp and pg_migrations.cpp in one new step, and
// return it from SqlMetadataTx (storage/sql_metadata_tx.h). Domain code only sees the interface.
class MetadataTx
{
public:
    virtual ~MetadataTx() = default;
    virtual AccountRepository &accounts() = 0;
    virtual VaultRepository &vaults() = 0;
    virtual SyncMetadata &sync() = 0;
};

// The service's metadata (accounts, tokens, vaults, events, ...). One request = one
// transaction: `write` runs `work` in one write transaction, committed when `work` returns and
// rolled back when it throws (the exception passes on, nothing of the request stays applied).
// `read` runs `work` in a deferred transaction meant for reading only (a consistent snapshot,
// no write lock taken). A store may run `work` again from the start when its engine refused the
// transaction for a conflict with a concurrent one (PostgreSQL): `work` sets every outside
// variable it reports through on each run, and effects outside the store (mail, blob removal)
// come after the transaction.
// Thread-safe: every request thread may call it; implementations keep a pool of connections.
// Nothing that several service processes must share lives in process memory.
class MetadataStore
{
public:
    virtual ~MetadataStore() = default;

    virtual void runWrite(const std::function<void(MetadataTx &)> &work) = 0;
    virtual void runRead(const std::function<void(MetadataTx &)> &work) = 0;
    // A write of one account's requests (`orderKey`: the account id), all of which touch the
    // same rows (its quota of the day, its vault's log). Such writes of one key wait for each
    // other in every process instead of racing and being run again; any write still runs as
    // runWrite's does. SQLite orders all writes already.
    virtual void runWriteInOrder(const std::string &orderKey, const std::function<void(MetadataTx &)> &work)
    {
        (void)orderKey;
        runWrite(work);
    }

    // Typed helpers: `auto v = store.write([&](MetadataTx &tx) { return ...; });`
    template <class F>
    auto write(F &&work) -> std::invoke_result_t<F, MetadataTx &>
    {
        return run(true, std::forward<F>(work));
    }
    template <class F>
    auto read(F &&work) -> std::invoke_result_t<F, MetadataTx &>
    {
        return run(false, std::forward<F>(work));
    }
    template <class F>
    auto writeInOrder(const std::string &orderKey, F &&work) -> std::invoke_result_t<F, MetadataTx &>
    {
        return run(true, std::forward<F>(work), &orderKey);
    }

private:
    template <class F>
    auto run(bool writing, F &&work, const std::string *orderKey = nullptr) -> std::invoke_result_t<F, MetadataTx &>
    {
        using R = std::invoke_result_t<F, MetadataTx &>;
        const auto dispatch = [&](const std::function<void(MetadataTx &)> &body) {
            if (!writing)
                runRead(body);
            else if (orderKey)
                runWriteInOrder(*orderKey, body);
            else
                runWrite(body);
        };
        if constexpr (std::is_void_v<R>) {
            dispatch([&](MetadataTx &tx) { work(tx); });
        } else {
            std::optional<R> result;
            dispatch([&](MetadataTx &tx) { result.emplace(work(tx)); });
            return std::move(*result);
        }
    }
};

} // namespace ondrel::server
