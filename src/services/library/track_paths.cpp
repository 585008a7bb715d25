/*
 * Converts track paths between stored and absolute form as text, builds readable file names, and
 * moves old-layout files to them. The migration chains the other methods: it normalises the
 * track's path, resolves it to a source, builds the readable target, resolves that too, and only
 * then changes the disk. The object holds its rules by reference, so they must outlive it.
 */
#include "track_paths.h"

#include "services/library/storage_root.h"

#include "platform/native_file_name.h"
#include "platform/path_rules.h"
#include "services/library/storage_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace ondrel::services {

using namespace Qt::StringLiterals;

TrackPaths::TrackPaths() : TrackPaths(platform::PathRules::native()) {}

TrackPaths::TrackPaths(const platform::PathRules &rules) : m_rules(rules) {}

const QStringList &TrackPaths::audioExtensions()
{
    static const QStringList extensions{u".mp3"_s, u".m4a"_s,  u".flac"_s, u".ogg"_s,
                                        u".wav"_s, u".aiff"_s, u".alac"_s, u".aac"_s};
    return extensions;
}

QString TrackPaths::normalizeTrackPath(const QString &path, const QString &storagePath) const
{
    if (path.isEmpty() || StorageService::isDocumentProviderPath(path))
        return path;
    const QString normalized = m_rules.normalize(path);
    // A path that is still relative has no place to be measured against the storage folder, so it
    // is only normalised.
    if (StorageService::isDocumentProviderPath(storagePath) || !m_rules.isAbsolute(normalized))
        return normalized;
    const QString root = m_rules.normalize(storagePath);
    if (m_rules.isWithin(root, normalized))
        return m_rules.relative(normalized, root);
    return normalized;
}

QString TrackPaths::resolveTrackPath(const QString &path, const QString &storagePath) const
{
    return StorageRoot(storagePath, m_rules).resolveOrKeep(path);
}

QString TrackPaths::titleFromPath(const QString &path) const
{
    return platform::NativeFileName::displayText(m_rules.basenameWithoutExtension(path));
}

QString TrackPaths::sanitizeFileName(const QString &text)
{
    static const QRegularExpression forbidden(u"[\\\\/:*?\"<>|]"_s);
    static const QRegularExpression spaces(u"\\s+"_s);
    QString result = text;
    // "AC/DC:  Live" becomes "AC_DC_ Live": each forbidden character gives its own underscore,
    // then the two spaces shrink to one.
    result.replace(forbidden, u"_"_s);
    result.replace(spaces, u" "_s);
    return result.trimmed();
}

std::optional<QString> TrackPaths::readableRelativePathForTrack(const models::Track &track) const
{
    const QString name = sanitizeFileName(track.title.trimmed());
    if (name.isEmpty())
        return std::nullopt;
    const QString artist = sanitizeFileName(track.artist.value_or(QString()).trimmed());

    QString ext = track.format.value_or(QString()).trimmed().toLower();
    if (ext.isEmpty()) {
        ext = m_rules.extension(track.path).toLower();
        if (ext.startsWith(u'.'))
            ext.remove(0, 1);
    }
    if (ext.isEmpty())
        return std::nullopt;
    // With the dot put back, "FLAC" and ".flac" both match the entry ".flac".
    if (!ext.startsWith(u'.'))
        ext.prepend(u'.');
    if (!audioExtensions().contains(ext))
        return std::nullopt;

    // Tracks with equal artist and title get different names as long as these eight characters
    // differ. remove() edits in place, hence the copy.
    const QString uid = QString(track.trackUid).remove(u'-');
    const QString suffix = uid.isEmpty() ? QString() : u"-"_s + uid.left(8);
    const QString base = artist.isEmpty() ? name : artist + u" - "_s + name;
    return m_rules.join(u"tracks"_s, base + suffix + ext);
}

std::optional<QString> TrackPaths::migrateEncryptedTrackPath(models::Track &track, const QString &storagePath) const
{
    if (storagePath.isEmpty() || StorageService::isDocumentProviderPath(storagePath))
        return std::nullopt;
    const QString rel = normalizeTrackPath(track.path, storagePath);
    // The slashed copy serves only the two layout checks, so "encrypted\abc" passes as well; the
    // file itself is found through rel.
    const QString slashed = QString(rel).replace(u'\\', u'/');
    if (!slashed.startsWith(u"encrypted/"_s))
        return std::nullopt;
    if (!platform::PathRules::posix().extension(slashed).isEmpty())
        return std::nullopt;

    const QString src = resolveTrackPath(rel, storagePath);
    if (!QFileInfo::exists(src))
        return std::nullopt;
    const std::optional<QString> target = readableRelativePathForTrack(track);
    if (!target || target->isEmpty())
        return std::nullopt;
    const QString dst = resolveTrackPath(*target, storagePath);

    if (!QFileInfo::exists(dst)) {
        // The folder must exist before the rename, which does not create it; if mkpath fails, the
        // rename is not tried.
        if (!QDir().mkpath(m_rules.dirname(dst)) || !QFile::rename(src, dst))
            return std::nullopt;
        // Set only after the rename succeeded. track.path keeps its old value: the caller gets the
        // new one as the return value.
        track.hasLocalFile = true;
        track.storageReady = true;
        return target;
    }
    // The file was downloaded again under its readable name: the old copy is redundant.
    if (QFileInfo(src).size() == QFileInfo(dst).size() && QFile::remove(src))
        return target;
    return std::nullopt;
}

} // namespace ondrel::services
