#pragma once

#include <QString>

struct sqlite3;

namespace ondrel::services::sqlite {

// One open SQLite database file. Owns the handle and closes it on destruction.
//
// Threads: a connection is opened with SQLite's per-connection mutex off; it and every
// Statement and Transaction made on it must be used from one thread at a time.
class Connection
{
public:
    // Opens (creating when missing) the database file read-write. A symbolic link in the
    // file's place is refused (SQLITE_CANTOPEN_SYMLINK), never followed. Throws Error.
    explicit Connection(const QString &filePath);
    ~Connection();

    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    sqlite3 *handle() const { return m_db; }
    QString filePath() const { return m_filePath; }

    // Runs SQL text without parameters (schema statements, pragmas with constant values).
    // Never pass text that contains data. Throws Error.
    void execute(const char *sql);

    bool inTransaction() const;
    qint64 lastInsertRowId() const;
    int changes() const;         // rows changed by the last INSERT, UPDATE or DELETE
    qint64 totalChanges() const; // rows changed by every INSERT, UPDATE or DELETE since opening

    // Finalizes nothing: every Statement must be gone before. Throws Error when SQLite
    // refuses to close; the handle is released either way.
    void close();

private:
    sqlite3 *m_db = nullptr;
    QString m_filePath;
};

} // namespace ondrel::services::sqlite
