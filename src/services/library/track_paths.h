#pragma once

#include "models/track.h"

#include <QString>

#include <optional>

namespace ondrel::platform {
class PathRules;
}

namespace ondrel::services {

// Converts between the stored form of a track path (relative to the storage folder when the
// file lies inside it) and the absolute form, and gives files that an older download layout
// kept under "encrypted/<object name>" a readable name under "tracks".
//
// Paths are handled as text by the given PathRules; only migrateEncryptedTrackPath touches the
// file system. A path beginning with "content://" is a document-provider address and is never
// joined, created or moved. Stateless apart from the rules; any thread.
class TrackPaths
{
public:
    TrackPaths();
    explicit TrackPaths(const platform::PathRules &rules);

    // Stored form: unchanged when empty or a document-provider address; relative to the
    // (normalised) storage folder when inside it; otherwise the normalised path.
    QString normalizeTrackPath(const QString &path, const QString &storagePath) const;
    // Absolute form: a relative path joined to the storage folder, normalised. A relative path
    // in a document-provider storage is returned unchanged.
    QString resolveTrackPath(const QString &path, const QString &storagePath) const;

    // "tracks/<Artist - >Title-<first 8 of the uid without dashes>.<ext>", or none when the
    // track has no usable title or no audio extension (from `format`, else from its path).
    std::optional<QString> readableRelativePathForTrack(const models::Track &track) const;

    // Moves a file of the older layout ("encrypted/<name without extension>") to
    // readableRelativePathForTrack and returns that relative path; the track is then marked
    // as having its file. When the target already exists with the same size, the old file is
    // deleted instead. None (and nothing changed) when the track is not such a file, the file
    // is missing, or any step fails.
    std::optional<QString> migrateEncryptedTrackPath(models::Track &track, const QString &storagePath) const;

    // The title of a track without a usable tag title: its file name without the extension,
    // as people read it (bytes of a name that is not UTF-8 shown as Latin-1 characters).
    QString titleFromPath(const QString &path) const;

    // Characters that no file system accepts in a name become "_"; white-space runs become
    // one space; trimmed.
    static QString sanitizeFileName(const QString &text);

    static const QStringList &audioExtensions(); // ".mp3", ".m4a", ...

    const platform::PathRules &rules() const { return m_rules; }

private:
    const platform::PathRules &m_rules;
};

} // namespace ondrel::services
