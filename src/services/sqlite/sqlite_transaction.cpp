/*
 * Opens a transaction or a savepoint on construction and undoes it on destruction unless commit()
 * succeeded. Nested guards must end in reverse order of creation, and a committed savepoint still
 * depends on the outermost commit.
 */
#include "sqlite_transaction.h"

#include "config/log_categories.h"
#include "sqlite_connection.h"
#include "sqlite_error.h"

#include <QDebug>

#include <atomic>

namespace ondrel::services::sqlite {

namespace {
std::atomic<int> g_savepointCounter{0}; // only makes savepoint names unique
}

Transaction::Transaction(Connection &connection) : m_connection(connection)
{
    if (m_connection.inTransaction()) {
        m_savepoint = "sp_" + QByteArray::number(++g_savepointCounter);
        m_connection.execute(("SAVEPOINT " + m_savepoint).constData());
    } else {
        m_connection.execute("BEGIN IMMEDIATE");
    }
}

Transaction::~Transaction()
{
    if (m_done)
        return;
    try {
        if (m_savepoint.isEmpty()) {
            // SQLite ends the transaction itself after some errors, such as a full disk, and
            // ROLLBACK would then fail.
            if (m_connection.inTransaction())
                m_connection.execute("ROLLBACK");
        } else {
            m_connection.execute(("ROLLBACK TO " + m_savepoint).constData());
            // ROLLBACK TO undoes the changes but leaves the savepoint open, so it must be released
            // too.
            m_connection.execute(("RELEASE " + m_savepoint).constData());
        }
    } catch (const std::exception &e) {
        qCWarning(lcLibrary).noquote() << "Rollback failed:" << e.what();
    }
}

void Transaction::commit()
{
    if (m_savepoint.isEmpty())
        m_connection.execute("COMMIT");
    else
        m_connection.execute(("RELEASE " + m_savepoint).constData());
    m_done = true;
}

} // namespace ondrel::services::sqlite
