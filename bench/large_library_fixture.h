#pragma once

// A large library with its files present, shared by the benchmarks that open or sync one:
// `count` empty files in 700 artist folders (made once under `folder`, marked "complete"), a
// fresh database with one track per file (sizes and times taken from the files, content ids
// random when asked for), and the context holding the listing's fingerprint, so an open lists
// and stats every file, finds the folder unchanged and reads no tags.
#include "models/playback_context.h"
#include "models/track.h"
#include "services/crypto/secure_random.h"
#include "services/library/file_fingerprint.h"
#include "services/library/library_context_store.h"
#include "services/library/library_database.h"
#include "services/library/library_scanner.h"
#include "services/library/storage_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QUuid>

#include <stdexcept>

namespace ondrel::bench {

inline void seedLargeLibraryWithFiles(const QString &folder, int count, bool withContentIds)
{
    using namespace Qt::StringLiterals;
    const services::StorageService storageService;
    if (!QFileInfo::exists(QDir(folder).filePath(u"complete"_s))) {
        QDir(folder).removeRecursively();
        for (int i = 0; i < count; ++i) {
            const QString path = QDir(folder).filePath(
                QString::asprintf("Artist %03d/Album %02d/%05d Some Song Title.mp3", i % 700, i % 13, i));
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly))
                throw std::runtime_error("cannot make a file of the large library");
        }
        QFile marker(QDir(folder).filePath(u"complete"_s));
        if (!marker.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot mark the large library's folder");
    }
    QDir(storageService.metaRootPath(folder)).removeRecursively();
    const QList<services::FileMeta> files = services::LibraryScanner::listAudioFilesNow(folder);
    services::LibraryDatabase db;
    db.openDatabase(folder);
    QList<models::Track> tracks;
    tracks.reserve(files.size());
    for (qsizetype i = 0; i < files.size(); ++i) {
        models::Track t;
        t.trackUid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        t.path = QDir(folder).relativeFilePath(files[i].path);
        t.title = QString::asprintf("Some Song Title %05lld", qint64(i));
        t.artist = QString::asprintf("Artist %03lld", qint64(i % 700));
        t.format = u"mp3"_s;
        t.durationMs = 180'000 + i;
        t.size = files[i].size;
        if (withContentIds)
            t.contentSha256 = QString::fromLatin1(services::crypto::randomBytes(32).toHex());
        t.addedAt = models::timestampFromMicros(1'700'000'000'000'000LL + i * 1000LL);
        t.modifiedAt = models::timestampFromMicros(files[i].modifiedMs * 1000);
        tracks.push_back(std::move(t));
    }
    db.write([&] { db.putTracks(tracks); });
    db.closeDatabase();
    models::LibraryContext context;
    context.lastHash = services::FileFingerprint::forFiles(files);
    services::LibraryContextStore(storageService).save(folder, context);
}

} // namespace ondrel::bench
