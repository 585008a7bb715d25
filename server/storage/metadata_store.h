#pragma once

#include "storage/account_repository.h"
#include "storage/sync_metadata.h"
#include "storage/vault_repository.h"

#include <functional>
#include <optional>
#include <stdexcept>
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

private:
    template <class F>
    auto run(bool writing, F &&work) -> std::invoke_result_t<F, MetadataTx &>
    {
        using R = std::invoke_result_t<F, MetadataTx &>;
        if constexpr (std::is_void_v<R>) {
            auto body = [&](MetadataTx &tx) { work(tx); };
            writing ? runWrite(body) : runRead(body);
        } else {
            std::optional<R> result;
            auto body = [&](MetadataTx &tx) { result.emplace(work(tx)); };
            writing ? runWrite(body) : runRead(body);
            return std::move(*result);
        }
    }
};

} // namespace ondrel::server
