/*
 * Turns SQLite result codes into exceptions. The text comes from the connection's latest error, so
 * check() must follow the failed call before another call on that connection replaces it.
 */
#include "sqlite_error.h"

#include <sqlite3.h>

namespace ondrel::services::sqlite {

Error::Error(int code, const QString &message, const QString &context)
    : std::runtime_error((context + QStringLiteral(": ") + message + QStringLiteral(" (SQLite code ")
                          + QString::number(code) + QLatin1Char(')'))
                             .toStdString()),
      m_code(code), m_message(message)
{}

Error Error::fromConnection(sqlite3 *db, int code, const QString &context)
{
    if (db == nullptr)
        return Error(code, QString::fromUtf8(sqlite3_errstr(code)), context);
    const int extended = sqlite3_extended_errcode(db);
    // The extended code counts only if its low byte agrees with the code returned. With code 19, a
    // stored 2067 (8 * 256 + 19) is reported; with code 21 it belongs to another error and 21 is
    // kept.
    const int reported = (extended & 0xff) == (code & 0xff) ? extended : code;
    return Error(reported, QString::fromUtf8(sqlite3_errmsg(db)), context);
}

bool Error::isConstraintViolation() const { return primaryCode() == SQLITE_CONSTRAINT; }

void check(sqlite3 *db, int rc, const char *context)
{
    if (rc != SQLITE_OK)
        throw Error::fromConnection(db, rc, QString::fromUtf8(context));
}

} // namespace ondrel::services::sqlite
