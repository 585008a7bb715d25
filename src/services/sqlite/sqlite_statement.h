#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace ondrel::services::sqlite {

class Connection;

// Text values that repeat across the rows of one query (an artist, a format, a cover): each is
// decoded once and then shared (implicitly) by every row that holds it, so a large result
// keeps one copy of it instead of one per row. Use one pool per column: a column whose values
// turn out mostly distinct (after 1,024 of them, more than half) is no longer pooled.
class TextPool
{
public:
    QString get(const char *utf8, int size);

private:
    static constexpr std::size_t kTrial = 1024;
    std::size_t m_seen = 0;
    bool m_pooling = true;
    struct Hash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, QString, Hash, std::equal_to<>> m_values;
};

// A prepared statement with bound parameters. Parameters and columns are numbered as in
// SQLite: parameters from 1, columns from 0. Finalized on destruction; must not outlive its
// Connection. Same thread rule as the Connection.
class Statement
{
public:
    Statement(Connection &connection, const char *sql);
    ~Statement();

    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &bind(int index, qint64 value);
    Statement &bind(int index, int value) { return bind(index, qint64(value)); }
    Statement &bind(int index, bool value) { return bind(index, qint64(value ? 1 : 0)); }
    Statement &bind(int index, double value);
    Statement &bind(int index, const QString &value);
    Statement &bind(int index, std::nullopt_t);
    template <typename T>
    Statement &bind(int index, const std::optional<T> &value)
    {
        return value ? bind(index, *value) : bind(index, std::nullopt);
    }

    // Binds the arguments to parameters 1, 2, … in order.
    template <typename... Args>
    Statement &bindAll(const Args &...args)
    {
        int index = 0;
        (bind(++index, args), ...);
        return *this;
    }

    // Advances: true when a row is available, false when done. Throws Error.
    bool step();
    // Steps to the end (for statements without rows) and resets for reuse.
    void run();
    // Ready to run again; bindings are cleared.
    void reset();

    bool isNull(int column) const;
    qint64 int64(int column) const;
    double real(int column) const;
    QString text(int column) const;
    std::optional<qint64> optionalInt64(int column) const;
    std::optional<QString> optionalText(int column) const;
    // text() and optionalText() through a pool of repeated values.
    QString text(int column, TextPool &pool) const;
    std::optional<QString> optionalText(int column, TextPool &pool) const;

private:
    void checkBind(int rc, int index);

    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
    std::vector<QByteArray> m_text; // bytes of the text bound to parameter i + 1
};

} // namespace ondrel::services::sqlite
