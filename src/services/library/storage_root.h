#pragma once

#include "platform/path_rules.h"

#include <QString>

#include <optional>

namespace ondrel::services {

// A storage folder (or none) with the path rules that resolve the paths stored for it: the
// one rule for turning a stored track or cover path into the file it names.
//
// Holds values only: a copy may resolve on any thread (the queue of a long scope is built on
// workers). Resolving below a POSIX folder costs one allocation per path: the folder is
// normalised once, when the root is made.
class StorageRoot
{
public:
    StorageRoot(std::optional<QString> root, const platform::PathRules &rules);

    // The absolute form of a stored path. Empty: none. A document-provider address
    // ("content://…"): as it is. Absolute: normalised. Relative: joined to the storage folder
    // and normalised; none without a folder or below a document-provider storage, where a
    // relative path names nothing the player can open.
    std::optional<QString> resolve(const QString &path) const;

    // The containment rule for every write and delete through a stored path: resolve(), when
    // the result lies strictly inside `folder` (resolved the same way; empty: the storage
    // folder itself), which must lie inside the storage folder. None for a path that leads
    // elsewhere (absolute, or climbing out with ".."), for a "content://" address and without
    // a local storage folder. Lexical: links are the metadata folder rule's concern.
    std::optional<QString> resolveInside(const QString &path, const QString &folder = QString()) const;

    // resolve(), or the path as it is when it cannot be resolved (a track is still named).
    QString resolveOrKeep(const QString &path) const { return resolve(path).value_or(path); }

    // The folder, normalised, and the stored path as it is, when the path is a plain relative
    // path below a POSIX folder (no empty, "." or ".." segment): resolve() would give the
    // two joined. None otherwise. Lets many sources share one folder string.
    std::optional<QString> sharedFolderFor(const QString &path) const;

    const std::optional<QString> &root() const { return m_root; }
    const platform::PathRules &rules() const { return m_rules; }

    // Equal for two roots that resolve every path alike.
    QString key() const;

private:
    QString joinNormalized(const QString &relative) const;
    static bool isNormalPosixRelative(const QString &path);

    std::optional<QString> m_root;
    platform::PathRules m_rules;
    QString m_normalizedRoot; // POSIX only: the normalised root ("." for an empty one)
    QString m_folder;         // POSIX only: m_normalizedRoot ending in one separator
};

} // namespace ondrel::services
