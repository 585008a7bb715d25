#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ondrel::server {

// The SQL engines behind MetadataStore. Repositories write one SQL text for both (standard SQL,
// `?` parameters, ON CONFLICT upserts, RETURNING) and ask the dialect only where the engines
// differ (sqlFragment below).
enum class SqlDialect { Sqlite, Postgres };

// One statement with bound parameters only (outside input never becomes SQL text).
// Parameters are 1-based, columns 0-based. Errors throw StoreError; a lock or serialization
// conflict throws StoreBusyError.
class SqlQuery
{
public:
    virtual ~SqlQuery() = default;

    virtual SqlQuery &bind(int index, std::string_view text) = 0;
    virtual SqlQuery &bindBlob(int index, std::string_view bytes) = 0;
    virtual SqlQuery &bind(int index, std::int64_t value) = 0;
    virtual SqlQuery &bindNull(int index) = 0;
    SqlQuery &bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    SqlQuery &bind(int index, const char *text) { return bind(index, std::string_view(text)); }
    SqlQuery &bind(int index, const std::string &text) { return bind(index, std::string_view(text)); }
    SqlQuery &bind(int index, const std::optional<std::int64_t> &value)
    {
        return value ? bind(index, *value) : bindNull(index);
    }

    // Advances to the next row; false when done. The first call runs the statement.
    virtual bool step() = 0;
    // Runs a statement that yields no rows.
    void run()
    {
        while (step()) {
        }
    }

    virtual std::string text(int column) const = 0;
    virtual std::string blob(int column) const = 0;
    virtual std::int64_t int64(int column) const = 0;
    virtual bool isNull(int column) const = 0;
    std::optional<std::int64_t> optionalInt64(int column) const
    {
        if (isNull(column))
            return std::nullopt;
        return int64(column);
    }
};

// An open connection inside one transaction of the metadata store. Used by one thread at a time.
class SqlSession
{
public:
    virtual ~SqlSession() = default;
    virtual SqlDialect dialect() const = 0;
    virtual std::unique_ptr<SqlQuery> prepare(std::string_view sql) = 0;
};

} // namespace ondrel::server
