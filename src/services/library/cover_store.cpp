/*
 * Saves and deletes the cover files that tracks refer to. saveArtwork() picks a picture, gets the
 * covers folder from StorageService, derives the file name, writes through CoverFile and drops the
 * previous cover last. Deletion turns the stored path into an absolute one with
 * resolveArtworkPath(), then removeCoverFile() checks the folder and the entry before removing it.
 */
#include "services/library/cover_store.h"

#include "config/log_categories.h"
#include "config/log_text.h"
#include "platform/path_rules.h"
#include "services/common/digest.h"
#include "services/library/cover_file.h"
#include "services/library/storage_root.h"
#include "services/settings/json_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ondrel::services {

CoverStore::CoverStore() : CoverStore(platform::PathRules::native()) {}

// The rules are held by reference, so the object passed in must outlive the store.
CoverStore::CoverStore(const platform::PathRules &rules) : m_rules(rules), m_storage(rules) {}

std::optional<EmbeddedPicture> CoverStore::selectCover(const QList<EmbeddedPicture> &pictures)
{
    for (const EmbeddedPicture &picture : pictures) {
        if (picture.type == PictureType::FrontCover)
            return picture;
    }
    if (pictures.isEmpty())
        return std::nullopt;
    return pictures.first();
}

QString CoverStore::extensionForImageType(const std::optional<ImageType> &imageType)
{
    if (!imageType)
        return QStringLiteral("jpg");
    switch (*imageType) {
    case ImageType::Png:
        return QStringLiteral("png");
    case ImageType::Jpeg:
        return QStringLiteral("jpg");
    case ImageType::Gif:
        return QStringLiteral("gif");
    case ImageType::Bmp:
        return QStringLiteral("bmp");
    case ImageType::Tiff:
        return QStringLiteral("tiff");
    }
    return QStringLiteral("jpg");
}

QString CoverStore::coverFileName(const QString &relativePath, qint64 modifiedMs, const EmbeddedPicture &cover)
{
    // A picture of 2048 bytes from "a/b.mp3" modified at 1000 gives the key "a/b.mp3:1000:2048";
    // the picture contributes its length, not its content.
    const QString key = relativePath + u':' + QString::number(modifiedMs) + u':' + QString::number(cover.data.size());
    return digest::md5Hex(key.toUtf8()) + u'.' + extensionForImageType(cover.imageType);
}

std::optional<QString> CoverStore::saveArtwork(const AudioTag &tag, const QString &storagePath,
                                               const QString &relativePath, qint64 modifiedMs,
                                               const std::optional<QString> &oldArtworkPath) const
{
    const std::optional<EmbeddedPicture> cover = selectCover(tag.pictures);
    if (!cover || cover->data.isEmpty()) {
        deleteArtwork(storagePath, oldArtworkPath);
        return std::nullopt;
    }
    QString file;
    try {
        const QString dir = m_storage.metaFolder(storagePath, QStringLiteral("covers"), true);
        file = m_rules.join(dir, coverFileName(relativePath, modifiedMs, *cover));
        const QFileInfo existing(file);
        // exists() follows links, so a link to some existing file would pass as a cover already
        // written if it were not tested for first.
        if (existing.isSymLink() || !existing.exists())
            CoverFile::write(file, cover->data);
    } catch (const FileError &e) {
        qCWarning(lcLibrary).noquote() << "Cover not written:" << printableText(e.what());
        return std::nullopt;
    }
    const QString rel = m_rules.relative(file, storagePath);
    // Reached only once the new cover is in place: a failed write returns earlier and keeps the
    // old file. An equal path names the cover just saved, which must stay.
    if (oldArtworkPath && !oldArtworkPath->isEmpty() && *oldArtworkPath != rel)
        deleteArtwork(storagePath, oldArtworkPath);
    return rel;
}

void CoverStore::deleteArtwork(const QString &storagePath, const std::optional<QString> &artworkPath) const
{
    if (!artworkPath || artworkPath->isEmpty())
        return;
    if (const std::optional<QString> file = resolveArtworkPath(storagePath, *artworkPath))
        removeCoverFile(storagePath, *file);
}

void CoverStore::removeCoverFile(const QString &storagePath, const QString &file) const
{
    try {
        // Called for its check alone: the returned folder is not used, and a FileError stops the
        // deletion.
        m_storage.metaFolder(storagePath, QStringLiteral("covers"), false);
    } catch (const FileError &e) {
        qCWarning(lcLibrary).noquote() << "Cover not deleted:" << printableText(e.what());
        return;
    }
    const QFileInfo info(file);
    // isFile() follows links and is false for a dangling one, which isSymLink() still catches; a
    // real folder passes neither test.
    if (info.isSymLink() || info.isFile())
        QFile::remove(file);
}

std::optional<QString> CoverStore::resolveArtworkPath(const QString &storagePath, const QString &artworkPath) const
{
    return StorageRoot(storagePath, m_rules).resolveInside(artworkPath, m_storage.coversDirPath(storagePath));
}

} // namespace ondrel::services
