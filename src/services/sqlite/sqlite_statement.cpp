/*
 * Wraps a prepared statement: bind values, call step() for each row, read the columns, then
 * reset() before running again. The column readers are valid only while step() has last returned
 * true. Text parameters stay in m_text because SQLite is given pointers to them rather than
 * copies. Readers that take a TextPool share repeated strings between rows.
 */
#include "sqlite_statement.h"

#include "sqlite_connection.h"
#include "sqlite_error.h"

#include <sqlite3.h>

namespace ondrel::services::sqlite {

Statement::Statement(Connection &connection, const char *sql) : m_db(connection.handle())
{
    if (m_db == nullptr)
        throw Error(SQLITE_MISUSE, QStringLiteral("database is closed"), QString::fromUtf8(sql));
    const int rc = sqlite3_prepare_v2(m_db, sql, -1, &m_stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        throw Error::fromConnection(m_db, rc, QString::fromUtf8(sql));
    }
}

Statement::~Statement() { sqlite3_finalize(m_stmt); }

void Statement::checkBind(int rc, int index)
{
    if (rc != SQLITE_OK)
        throw Error::fromConnection(
            m_db, rc,
            QStringLiteral("Binding parameter %1 of %2").arg(index).arg(QString::fromUtf8(sqlite3_sql(m_stmt))));
}

Statement &Statement::bind(int index, qint64 value)
{
    checkBind(sqlite3_bind_int64(m_stmt, index, value), index);
    return *this;
}

Statement &Statement::bind(int index, double value)
{
    checkBind(sqlite3_bind_double(m_stmt, index, value), index);
    return *this;
}

Statement &Statement::bind(int index, const QString &value)
{
    // The statement keeps the bytes until the parameter is bound again, so SQLite need not
    // copy them.
    if (index < 1)
        checkBind(SQLITE_RANGE, index); // throws
    // Growing the vector moves the QByteArray objects but not the bytes they point to, so text
    // bound earlier to other parameters stays valid.
    if (std::size_t(index) > m_text.size())
        m_text.resize(std::size_t(index));
    QByteArray &utf8 = m_text[std::size_t(index - 1)];
    utf8 = value.toUtf8();
    // A null QString is bound as empty text, not as NULL; pass std::nullopt for NULL.
    checkBind(sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_STATIC), index);
    return *this;
}

Statement &Statement::bind(int index, std::nullopt_t)
{
    checkBind(sqlite3_bind_null(m_stmt, index), index);
    return *this;
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    const Error error = Error::fromConnection(m_db, rc, QString::fromUtf8(sqlite3_sql(m_stmt)));
    // Ends the failed run so the statement can be stepped again. Bindings stay, unlike after
    // reset().
    sqlite3_reset(m_stmt);
    throw error;
}

// Rows, if there are some, are skipped. When step() throws, reset() is not reached and the
// bindings remain.
void Statement::run()
{
    while (step()) {
    }
    reset();
}

void Statement::reset()
{
    // The result is ignored because it only repeats the error of the last step, which step() has
    // already thrown.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

bool Statement::isNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }

qint64 Statement::int64(int column) const { return sqlite3_column_int64(m_stmt, column); }

double Statement::real(int column) const { return sqlite3_column_double(m_stmt, column); }

QString Statement::text(int column) const
{
    // The text must be fetched before its size, since the fetch may convert the value and change
    // the byte count. NULL gives an empty string here; optionalText() tells the two apart.
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
}

std::optional<qint64> Statement::optionalInt64(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return int64(column);
}

std::optional<QString> Statement::optionalText(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

QString Statement::text(int column, TextPool &pool) const
{
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return pool.get(data, sqlite3_column_bytes(m_stmt, column));
}

std::optional<QString> Statement::optionalText(int column, TextPool &pool) const
{
    if (isNull(column))
        return std::nullopt;
    return text(column, pool);
}

QString TextPool::get(const char *utf8, int size)
{
    const std::string_view key(utf8 != nullptr ? utf8 : "", std::size_t(size));
    if (!m_pooling)
        return QString::fromUtf8(key.data(), qsizetype(key.size()));
    // Tested once, on call 1024, against the distinct values of the calls before it: 512 keep the
    // pool (512 * 2 is not above 1024), 513 end it. Strings already handed out survive the
    // clearing, as each shares ownership of its data.
    if (++m_seen == kTrial && m_values.size() * 2 > kTrial) {
        m_pooling = false;
        m_values = {};
        return QString::fromUtf8(key.data(), qsizetype(key.size()));
    }
    // The transparent hash lets the view be looked up directly, so a std::string is built only for
    // a new value.
    if (const auto it = m_values.find(key); it != m_values.end())
        return it->second;
    return m_values.emplace(std::string(key), QString::fromUtf8(key.data(), qsizetype(key.size()))).first->second;
}

} // namespace ondrel::services::sqlite
