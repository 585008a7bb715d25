#include "synced_path.h"

#include "platform/native_file_name.h"
#include "services/library/storage_root.h"
#include "services/library/storage_service.h"

#include <QRegularExpression>

namespace ondrel::services {

using namespace Qt::StringLiterals;
using platform::NativeFileName;
using platform::PathRules;

namespace {

constexpr auto kMetadataFolder = ".ondrel";

// The metadata folder under any spelling that may open it: a case-insensitive file system
// (a FAT or exFAT drive on any system) ignores case, and Windows drops trailing dots and blanks
// (".ondrel. " opens ".ondrel").
bool isMetadataFolderName(QString name)
{
    while (!name.isEmpty() && (name.back() == u'.' || name.back() == u' '))
        name.chop(1);
    return name.compare(QLatin1String(kMetadataFolder), Qt::CaseInsensitive) == 0;
}

// `path` (normalised, absolute) strictly inside `root` (normalised, absolute) and not inside
// the storage's metadata folder.
bool isUsableInside(const QString &root, const QString &path, const PathRules &rules)
{
    if (!rules.isWithin(root, path))
        return false;
    const QStringList below = rules.split(rules.relative(path, root));
    return below.isEmpty() || !isMetadataFolderName(below.front());
}

// The file system side of the containment rule: walking down from the storage folder, every
// existing component must not be the metadata folder under another name, and every one that
// is a link must lead (all links followed) to a place the lexical rule accepts. A link whose
// destination cannot be found is refused: it could be made to point anywhere before the file
// is written.
bool staysInsideOnDisk(const QString &root, const QStringList &segments, const PathRules &rules)
{
    // Only the platform's own flavour names real files.
    if (rules.style() != PathRules::native().style())
        return true;
    const std::optional<QString> realRoot = NativeFileName::realPath(root);
    if (!realRoot)
        return true; // the folder is missing, so nothing below it exists
    const QString metadata = rules.join(root, QLatin1String(kMetadataFolder));
    QString current = root;
    for (const QString &segment : segments) {
        const QString next = rules.join(current, segment);
        if (NativeFileName::kindOf(next) == NativeFileName::Kind::Missing)
            return true;
        if (NativeFileName::sameFile(next, metadata))
            return false;
        if (NativeFileName::isLink(next)) {
            const std::optional<QString> destination = NativeFileName::realPath(next);
            if (!destination || !isUsableInside(rules.normalize(*realRoot), rules.normalize(*destination), rules))
                return false;
        }
        current = next;
    }
    return true;
}

} // namespace

std::optional<QString> SyncedPath::normalizeSha256(const QString &value)
{
    // Sixty-four lowercase hexadecimal digits (checked by hand: it runs for every track of an
    // inventory walk).
    const QString candidate = value.trimmed().toLower();
    if (candidate.size() != 64)
        return std::nullopt;
    for (const QChar c : candidate) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return std::nullopt;
    }
    return candidate;
}

QString SyncedPath::stripAbsoluteRoot(const QString &path)
{
    static const QRegularExpression drive(u"^[a-zA-Z]:[\\\\/]*"_s);
    static const QRegularExpression share(u"^[\\\\/]{2}[^\\\\/]+[\\\\/]+[^\\\\/]+[\\\\/]*"_s);
    static const QRegularExpression separators(u"^[\\\\/]+"_s);
    QString result = path;
    result.remove(drive);
    result.remove(share);
    result.remove(separators);
    return result;
}

QString SyncedPath::normalizeRelative(const QString &path, const std::optional<QString> &root, const PathRules &rules)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty() || StorageService::isDocumentProviderPath(trimmed))
        return trimmed;

    QString result = rules.normalize(trimmed);
    const bool localRoot = root && !root->isEmpty() && !StorageService::isDocumentProviderPath(*root);
    const QString normalizedRoot = localRoot ? rules.normalize(*root) : QString();
    if (localRoot && rules.isAbsolute(result) && rules.isWithin(normalizedRoot, result)) {
        result = rules.relative(result, normalizedRoot);
    } else if (rules.isAbsolute(result)) {
        const QString stripped = stripAbsoluteRoot(result);
        result = stripped.isEmpty() ? rules.basename(result) : stripped;
    }

    const QChar separator = rules.separator();
    const auto dropLeading = [&result](const QString &piece) {
        if (!result.startsWith(piece))
            return false;
        result.remove(0, piece.size());
        return true;
    };
    while (dropLeading(u"./"_s) || dropLeading(u".\\"_s) || dropLeading(u"."_s + separator)) {
    }
    while (dropLeading(u"../"_s) || dropLeading(u"..\\"_s) || dropLeading(u".."_s + separator)) {
    }
    if (result == u"..")
        result.clear();
    while (!result.isEmpty() && (result.front() == u'/' || result.front() == u'\\'))
        result.remove(0, 1);
    return result;
}

std::optional<QString> SyncedPath::resolveTarget(const QString &relativePath, const StorageRoot &root)
{
    const PathRules &rules = root.rules();
    const std::optional<QString> &folder = root.root();
    if (!folder || folder->isEmpty() || StorageService::isDocumentProviderPath(*folder))
        return std::nullopt;
    const std::optional<QString> target = root.resolveInside(relativePath);
    if (!target)
        return std::nullopt;
    const QString normalizedRoot = rules.normalize(*folder);
    if (!isUsableInside(normalizedRoot, *target, rules))
        return std::nullopt;
    if (!staysInsideOnDisk(normalizedRoot, rules.split(rules.relative(*target, normalizedRoot)), rules))
        return std::nullopt;
    return target;
}

} // namespace ondrel::services
