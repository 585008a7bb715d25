#pragma once

#include <QString>

#include <stdexcept>

struct sqlite3;

namespace ondrel::services::sqlite {

// A failed SQLite call: the result code (extended when available) and SQLite's own message
// (sqlite3_errmsg), with a short note of what was being done.
class Error : public std::runtime_error
{
public:
    Error(int code, const QString &message, const QString &context);

    // Builds the error from the connection's last message; a null connection uses the
    // generic text of `code`.
    static Error fromConnection(sqlite3 *db, int code, const QString &context);

    int code() const { return m_code; } // extended result code
    int primaryCode() const { return m_code & 0xff; }
    QString message() const { return m_message; } // SQLite's text only
    bool isConstraintViolation() const;           // e.g. a unique index rejected a row

private:
    int m_code;
    QString m_message;
};

// Throws Error unless `rc` is SQLITE_OK.
void check(sqlite3 *db, int rc, const char *context);

} // namespace ondrel::services::sqlite
