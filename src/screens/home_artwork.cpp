/*
 * Picks the artwork location by the kind of path the track holds; the first matching case decides.
 */
#include "home_artwork.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace ondrel::screens {

std::optional<QString> resolveArtworkPath(const std::optional<QString> &storagePath, const models::Track &track)
{
    if (!track.artworkPath || track.artworkPath->isEmpty())
        return std::nullopt;
    const QString &path = *track.artworkPath;
    static const QString kContent = u"content://"_s;
    if (path.startsWith(kContent))
        return path;
    if (QDir::isAbsolutePath(path))
        return QDir::cleanPath(path);
    // With the folder "/music", the path "a/../b.jpg" becomes "/music/b.jpg". Without a usable
    // folder a relative path yields nothing.
    if (storagePath && !storagePath->isEmpty() && !storagePath->startsWith(kContent))
        return QDir::cleanPath(*storagePath + u'/' + path);
    return std::nullopt;
}

} // namespace ondrel::screens
