#pragma once

#include <QString>
#include <QTemporaryDir>

namespace ondrel::test {

// A private folder for one test, removed with everything in it when the test ends.
class TempDir
{
public:
    TempDir();
    QString path() const { return m_dir.path(); }
    QString file(const QString &relative) const { return m_dir.filePath(relative); }
    void write(const QString &relative, const QByteArray &content) const;
    QByteArray read(const QString &relative) const;
    bool exists(const QString &relative) const;

private:
    QTemporaryDir m_dir;
};

} // namespace ondrel::test
