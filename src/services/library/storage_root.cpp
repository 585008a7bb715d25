/*
 * Turns stored track and cover paths into the files they name. The constructor prepares the
 * normalised root once for a POSIX folder; resolve() sorts a path by kind and hands relative ones
 * to joinNormalized(), which appends to that prepared root when the path is already normal and
 * otherwise takes the general join. resolveInside() adds a containment check on top of resolve(),
 * and sharedFolderFor() tells when the prepared folder and the stored path can be kept apart.
 */
#include "storage_root.h"

#include "services/library/storage_service.h"

namespace ondrel::services {

using namespace Qt::StringLiterals;

namespace {
bool isDocumentProviderPath(const QString &path) { return StorageService::isDocumentProviderPath(path); }
} // namespace

StorageRoot::StorageRoot(std::optional<QString> root, const platform::PathRules &rules)
    : m_root(std::move(root)), m_rules(rules)
{
    // Both strings stay empty for any other root, and joinNormalized() and sharedFolderFor() take
    // that emptiness to mean there is no shortcut. A root of "/" keeps its single separator, while
    // "/music" gives the folder "/music/".
    if (m_root && !isDocumentProviderPath(*m_root) && m_rules.style() == platform::PathRules::Style::Posix) {
        m_normalizedRoot = m_rules.normalize(*m_root);
        m_folder = m_normalizedRoot.endsWith(u'/') ? m_normalizedRoot : m_normalizedRoot + u'/';
    }
}

std::optional<QString> StorageRoot::resolve(const QString &path) const
{
    if (path.isEmpty())
        return std::nullopt;
    if (isDocumentProviderPath(path))
        return path;
    if (m_rules.isAbsolute(path))
        return m_rules.normalize(path);
    if (!m_root || isDocumentProviderPath(*m_root))
        return std::nullopt;
    return joinNormalized(path);
}

std::optional<QString> StorageRoot::resolveInside(const QString &path, const QString &folder) const
{
    if (!m_root || isDocumentProviderPath(*m_root) || m_root->isEmpty() || isDocumentProviderPath(path))
        return std::nullopt;
    const QString root = m_rules.normalize(*m_root);
    QString base = root;
    if (!folder.isEmpty()) {
        const std::optional<QString> resolvedFolder = resolve(folder);
        if (!resolvedFolder || !m_rules.isWithin(root, *resolvedFolder))
            return std::nullopt;
        base = *resolvedFolder;
    }
    std::optional<QString> resolved = resolve(path);
    // The path is resolved against the storage folder, not against `folder`: with root "/music"
    // and folder "covers", "covers/a.jpg" passes, but "a.jpg" becomes "/music/a.jpg" and is
    // refused.
    if (!resolved || !m_rules.isWithin(base, *resolved))
        return std::nullopt;
    return resolved;
}

std::optional<QString> StorageRoot::sharedFolderFor(const QString &path) const
{
    if (m_normalizedRoot.isEmpty() || m_normalizedRoot == u"." || path.isEmpty() || isDocumentProviderPath(path)
        || m_rules.isAbsolute(path) || !isNormalPosixRelative(path))
        return std::nullopt;
    return m_folder;
}

QString StorageRoot::key() const
{
    const QString style = m_rules.style() == platform::PathRules::Style::Posix ? u"posix"_s : u"windows"_s;
    return m_root ? style + u" storage "_s + *m_root : style + u" no storage"_s;
}

// normalize(join(root, relative)). A POSIX relative path that is normal already adds its
// segments unchanged to the normalised root, so the root is normalised once instead of once
// per path.
QString StorageRoot::joinNormalized(const QString &relative) const
{
    if (!m_normalizedRoot.isEmpty() && isNormalPosixRelative(relative)) {
        if (m_normalizedRoot == u".")
            return relative;
        // Sized exactly: a long queue holds one such path per track.
        const bool separated = m_normalizedRoot.endsWith(u'/');
        QString joined;
        joined.reserve(m_normalizedRoot.size() + (separated ? 0 : 1) + relative.size());
        joined.append(m_normalizedRoot);
        if (!separated)
            joined.append(u'/');
        return joined.append(relative);
    }
    return m_rules.normalize(m_rules.join(*m_root, relative));
}

bool StorageRoot::isNormalPosixRelative(const QString &path)
{
    qsizetype start = 0;
    // Runs one step past the end so that the last segment is tested too. "a/b" passes; "a/" and
    // "/a" fail on an empty segment, and so does an empty path.
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != u'/')
            continue;
        const qsizetype length = i - start;
        if (length == 0 || (length == 1 && path[start] == u'.')
            || (length == 2 && path[start] == u'.' && path[start + 1] == u'.'))
            return false;
        start = i + 1;
    }
    return true;
}

} // namespace ondrel::services
