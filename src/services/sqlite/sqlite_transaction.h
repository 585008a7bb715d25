#pragma once

#include <QByteArray>

namespace ondrel::services::sqlite {

class Connection;

// A write transaction guard. The outermost guard on a connection begins an IMMEDIATE
// transaction (taking the write lock at once); a guard made inside another becomes a
// savepoint, so an operation that writes can be called alone or as part of a larger one.
// Nothing is kept unless commit() is called: leaving the scope otherwise (an exception)
// rolls back everything done since the guard was made.
class Transaction
{
public:
    explicit Transaction(Connection &connection);
    ~Transaction();

    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    // Throws Error; the guard then still rolls back on destruction.
    void commit();

private:
    Connection &m_connection;
    QByteArray m_savepoint; // empty for the outermost transaction
    bool m_done = false;
};

} // namespace ondrel::services::sqlite
