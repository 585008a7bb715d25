/*
 * Runs SQL over libpq behind the SqlSession and SqlQuery interfaces. A statement passes through
 * pgNumberedParameters, collects its bound values in PgQuery and is sent by the first step, which
 * fetches the whole result; later steps just move to the next row. Failed results go through
 * check, whose choice between StoreBusyError and StoreError decides whether PgMetadataStore::run
 * repeats the transaction. A query uses its connection's raw handle, so it must not be used after
 * the PgConnection is gone.
 */
#include "storage/pg_connection.h"

#include "storage/metadata_store.h"

#include <libpq-fe.h>

#include <charconv>
#include <memory>
#include <vector>

namespace ondrel::server {
namespace {

// Type OIDs of pg_type (stable since PostgreSQL 7).
constexpr Oid kInt8Oid = 20;
constexpr Oid kTextOid = 25;
constexpr Oid kByteaOid = 17;

// libpq ends its messages with a line break, which would split the exception text; a null pointer
// gives an empty message.
std::string trimmedMessage(const char *text)
{
    std::string message = text ? text : "";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    return message;
}

// Throws for a result that is not a success; takes ownership of `result` in every case.
void check(PGresult *result, PGconn *conn, std::string_view what)
{
    // libpq returns a null result when it is out of memory or could not send the command; the
    // error text then comes from the connection.
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY)
        return;
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    // Copied, because the field points into the result, which PQclear frees before the exception
    // is thrown. It stays empty for errors that libpq raises itself, such as a lost connection,
    // and those end as a plain StoreError.
    const std::string sqlState = state ? state : "";
    std::string message = std::string("postgresql ") + std::string(what) + ": "
                          + trimmedMessage(result ? PQresultErrorMessage(result) : PQerrorMessage(conn));
    if (!sqlState.empty())
        message += " (" + sqlState + ")";
    PQclear(result);
    // 40001 serialization failure, 40P01 deadlock, 55P03 lock not available (lock_timeout).
    if (sqlState == "40001" || sqlState == "40P01" || sqlState == "55P03")
        throw StoreBusyError(message);
    throw StoreError(message);
}

// One statement and its result. Values must be bound before the first step, since later binds do
// not change a result already fetched. Columns may be read only after step has returned true.
class PgQuery final : public SqlQuery
{
public:
    PgQuery(PGconn *conn, std::string_view sql) : m_conn(conn), m_sql(pgNumberedParameters(sql)) {}
    ~PgQuery() override { PQclear(m_result); }

    using SqlQuery::bind;
    SqlQuery &bind(int index, std::string_view text) override { return set(index, std::string(text), kTextOid, 0); }
    // Format 1 sends the bytes in binary, so zero bytes pass without escaping; the other binds
    // send text.
    SqlQuery &bindBlob(int index, std::string_view bytes) override
    {
        return set(index, std::string(bytes), kByteaOid, 1);
    }
    SqlQuery &bind(int index, std::int64_t value) override { return set(index, std::to_string(value), kInt8Oid, 0); }
    // Type 0 leaves the server to infer the parameter's type from the statement.
    SqlQuery &bindNull(int index) override
    {
        set(index, std::string(), 0, 0);
        m_params[static_cast<std::size_t>(index - 1)].isNull = true;
        return *this;
    }

    // The row index starts at -1, so a result of two rows answers true, true, false, and a
    // statement without rows answers false at once.
    bool step() override
    {
        if (!m_result) {
            const auto n = m_params.size();
            std::vector<Oid> types(n);
            std::vector<const char *> values(n);
            std::vector<int> lengths(n);
            std::vector<int> formats(n);
            for (std::size_t i = 0; i < n; ++i) {
                types[i] = m_params[i].type;
                values[i] = m_params[i].isNull ? nullptr : m_params[i].value.data();
                // libpq uses the length for binary values only; text values are read up to their
                // terminating zero.
                lengths[i] = static_cast<int>(m_params[i].value.size());
                formats[i] = m_params[i].format;
            }
            // The last argument asks for results as text, which is why blob has to decode and
            // int64 has to parse.
            PGresult *result = PQexecParams(m_conn, m_sql.c_str(), static_cast<int>(n), types.data(), values.data(),
                                            lengths.data(), formats.data(), 0);
            check(result, m_conn, "statement");
            // Stored only after check has passed: on failure check has already freed the result,
            // and the destructor would free it a second time.
            m_result = result;
            m_rows = PQntuples(m_result);
        }
        return ++m_row < m_rows;
    }

    // NULL reads as an empty string here and in blob, and as 0 in int64; isNull tells them apart
    // from real values.
    std::string text(int column) const override
    {
        if (PQgetisnull(m_result, m_row, column))
            return {};
        return std::string(PQgetvalue(m_result, m_row, column),
                           static_cast<std::size_t>(PQgetlength(m_result, m_row, column)));
    }

    std::string blob(int column) const override
    {
        if (PQgetisnull(m_result, m_row, column))
            return {};
        std::size_t length = 0;
        // The server sends bytea as escaped text, such as \x0aff for the two bytes 0a and ff. The
        // length is passed on because the decoded bytes may contain zeros.
        unsigned char *bytes =
            PQunescapeBytea(reinterpret_cast<const unsigned char *>(PQgetvalue(m_result, m_row, column)), &length);
        if (!bytes)
            throw StoreError("postgresql: cannot decode a bytea column");
        std::string out(reinterpret_cast<const char *>(bytes), length);
        PQfreemem(bytes);
        return out;
    }

    std::int64_t int64(int column) const override
    {
        if (PQgetisnull(m_result, m_row, column))
            return 0;
        const char *text = PQgetvalue(m_result, m_row, column);
        const char *end = text + PQgetlength(m_result, m_row, column);
        std::int64_t value = 0;
        const auto [at, error] = std::from_chars(text, end, value);
        // The whole text must be a number in range: "42" passes, while "4.2" stops at the point
        // and throws, as does a value beyond 64 bits.
        if (error != std::errc() || at != end)
            throw StoreError("postgresql: column " + std::to_string(column) + " is not an integer");
        return value;
    }

    bool isNull(int column) const override { return PQgetisnull(m_result, m_row, column) != 0; }

private:
    struct Param
    {
        std::string value;
        Oid type = 0;
        int format = 0;
        bool isNull = false;
    };

    // Indexes start at 1 and may be bound in any order, as the list grows to the highest one.
    // Binding an index again replaces its value and clears an earlier NULL.
    SqlQuery &set(int index, std::string value, Oid type, int format)
    {
        if (index < 1)
            throw StoreError("postgresql: parameter indexes start at 1");
        if (m_params.size() < static_cast<std::size_t>(index))
            m_params.resize(static_cast<std::size_t>(index));
        m_params[static_cast<std::size_t>(index - 1)] = Param{std::move(value), type, format, false};
        return *this;
    }

    PGconn *m_conn;
    std::string m_sql;
    std::vector<Param> m_params;
    PGresult *m_result = nullptr;
    int m_rows = 0;
    int m_row = -1;
};

// Replaces libpq's default processor, which prints notices to stderr.
void ignoreNotice(void *, const char *) {}

} // namespace

std::string pgNumberedParameters(std::string_view sql)
{
    std::string out;
    out.reserve(sql.size() + 16);
    int next = 1;
    // Holds the quote character that is open, or 0 outside quotes: a = ? AND b = '?' becomes a =
    // $1 AND b = '?'. A doubled quote closes and reopens the text, so it needs no case of its own.
    char quote = 0;
    for (char c : sql) {
        if (quote) {
            if (c == quote)
                quote = 0;
            out += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            out += c;
        } else if (c == '?') {
            out += '$' + std::to_string(next++);
        } else {
            out += c;
        }
    }
    return out;
}

std::string pgDescribeTarget(const std::string &conninfo)
{
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(conninfo.c_str(), &error);
    if (!options) {
        // The parser's message is dropped unread because it can quote parts of the connection
        // string.
        PQfreemem(error);
        return "(unreadable connection string)";
    }
    std::string host, port, dbname;
    for (PQconninfoOption *o = options; o->keyword; ++o) {
        const std::string keyword = o->keyword;
        const std::string value = o->val ? o->val : "";
        // A host name is preferred over hostaddr. "host=db port=5432 dbname=app" gives
        // "db:5432/app".
        if (keyword == "host" || (keyword == "hostaddr" && host.empty()))
            host = value;
        else if (keyword == "port")
            port = value;
        else if (keyword == "dbname")
            dbname = value;
    }
    PQconninfoFree(options);
    return (host.empty() ? std::string("(default host)") : host) + (port.empty() ? "" : ":" + port) + "/"
           + (dbname.empty() ? std::string("(default database)") : dbname);
}

PgConnection::PgConnection(const std::string &conninfo)
{
    const char *keywords[] = {"dbname", "application_name", nullptr};
    const char *values[] = {conninfo.c_str(), "ondrel-server", nullptr};
    // The final 1 lets libpq expand the dbname value as a full connection string. application_name
    // comes after it and so overrides one given there.
    m_conn = PQconnectdbParams(keywords, values, 1);
    if (!m_conn)
        throw StoreError("postgresql: out of memory");
    if (PQstatus(m_conn) != CONNECTION_OK) {
        const std::string message = trimmedMessage(PQerrorMessage(m_conn));
        // A failed attempt still returns an object that must be freed, and the destructor does not
        // run when the constructor throws. The message is copied first because it belongs to that
        // object.
        PQfinish(m_conn);
        m_conn = nullptr;
        throw StoreError("cannot connect to PostgreSQL at " + pgDescribeTarget(conninfo) + ": " + message);
    }
    PQsetNoticeProcessor(m_conn, ignoreNotice, nullptr);
    // A lock wait of more than 10 seconds fails with 55P03, which check reports as StoreBusyError.
    exec("SET client_min_messages = warning; SET lock_timeout = '10s'; SET TIME ZONE 'UTC'");
}

PgConnection::~PgConnection() { PQfinish(m_conn); }

std::unique_ptr<SqlQuery> PgConnection::prepare(std::string_view sql) { return std::make_unique<PgQuery>(m_conn, sql); }

void PgConnection::exec(std::string_view sql) { check(PQexec(m_conn, std::string(sql).c_str()), m_conn, "exec"); }

// Reports what libpq noticed during its last use and sends nothing. A connection that the server
// closed while idle still looks healthy until a statement fails on it.
bool PgConnection::healthy() const { return m_conn && PQstatus(m_conn) == CONNECTION_OK; }

} // namespace ondrel::server
