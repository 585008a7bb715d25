#pragma once

#include "platform/path_rules.h"

#include <QString>

#include <optional>

namespace ondrel::services {

class StorageRoot;

// The rules for paths and content hashes that come from other devices or the sync service.
// Pure; any thread.
class SyncedPath
{
public:
    // Trimmed, lower-cased, exactly 64 characters of [a-f0-9]; else none.
    static std::optional<QString> normalizeSha256(const QString &value);

    // Removes a leading drive (C:\), then a network share (\\server\share\), then every
    // leading separator.
    static QString stripAbsoluteRoot(const QString &path);

    // A path from another device made relative to the storage: trimmed; "content://" kept as
    // is; normalised with `rules`; an absolute path inside `root` made relative to it, another
    // absolute path stripped of its root (its last component when nothing is left); leading
    // "./" and "../" pieces (either separator) and leading separators removed. Lexical only:
    // the result may still climb out ("a/../../x") — resolveTarget() decides where it may go.
    static QString normalizeRelative(const QString &path, const std::optional<QString> &root,
                                     const platform::PathRules &rules);

    // Where a normalised relative path may be read, written or deleted: the absolute path
    // below the storage folder, when it stays strictly inside it, is not inside ".ondrel" (under
    // any spelling that opens it: case, trailing dots and blanks, a link or another name of the
    // same folder), and no existing component of it (below the folder) is a symbolic link that
    // leads outside the folder. None otherwise (also for "content://" and without a local folder). Touches the
    // file system (lstat of the existing components): not on the UI thread for many paths.
    static std::optional<QString> resolveTarget(const QString &relativePath, const StorageRoot &root);
};

} // namespace ondrel::services
