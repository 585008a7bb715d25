#pragma once

// What a process's resident memory is made of, read from /proc (Linux): the benchmarks print
// it for the player in-process and for the real player process.
#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>

namespace ondrel::bench {

// A "Name:   1234 kB" line of /proc/<pid>/status ("self" for this process), in KiB; -1 when
// it cannot be read.
inline long statusKiB(const QString &pid, const char *name)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(name) + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

// "<total> MiB (heap and other anonymous <a>, files <f>, shared <s>)".
inline void printResident(const QString &pid, const char *stage)
{
    std::printf("resident after %s: %ld MiB (heap and other anonymous %ld, files %ld, shared %ld)\n", stage,
                statusKiB(pid, "VmRSS") / 1024, statusKiB(pid, "RssAnon") / 1024, statusKiB(pid, "RssFile") / 1024,
                statusKiB(pid, "RssShmem") / 1024);
    std::fflush(stdout);
}

// The resident size per mapped file (anonymous memory as one entry), largest first.
inline void printMappings(const QString &pid, int count)
{
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!smaps.open(QIODevice::ReadOnly))
        return;
    QHash<QByteArray, long> byName;
    QByteArray name;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 5 && parts[0].contains('-') && !parts[0].endsWith(':'))
            name = parts.size() >= 6 ? parts[5] : QByteArray("[anonymous]");
        else if (line.startsWith("Rss:"))
            byName[name] += parts.value(1).toLong();
    }
    QList<std::pair<long, QByteArray>> sorted;
    for (auto it = byName.cbegin(); it != byName.cend(); ++it)
        sorted.push_back({it.value(), it.key()});
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    for (qsizetype i = 0; i < std::min<qsizetype>(count, sorted.size()); ++i)
        std::printf("  %7ld KiB  %s\n", sorted[i].first, sorted[i].second.constData());
}

} // namespace ondrel::bench
