#pragma once

#include "services/library/storage_service.h"
#include "services/library/tag_reader.h"

#include <QList>
#include <QString>

#include <optional>

namespace ondrel::platform {
class PathRules;
}

namespace ondrel::services {

// Cover images extracted from tags into a storage's P/.ondrel/covers folder. A cover is
// named by the MD5 (lower-case hex) of "relativePath:modifiedMs:byteCount" plus the image
// type's extension, so a changed or moved file gets a new name while an unchanged one
// finds its cover already written. Tracks refer to covers by a path relative to the
// storage folder, in the platform's separators.
//
// File errors (creating the folder, writing or deleting a cover) are ignored on purpose: a
// track may then refer to a cover file that does not exist, and the next scan writes it.
// Only an OpenSSL failure of the name digest throws (DigestError).
//
// Stateless apart from the path rules: any thread. Two threads saving the same cover at
// once both write identical bytes through the atomic rename of CoverFile.
class CoverStore
{
public:
    CoverStore();
    explicit CoverStore(const platform::PathRules &rules);

    // The first front cover, else the first picture; nullopt for an empty list.
    static std::optional<EmbeddedPicture> selectCover(const QList<EmbeddedPicture> &pictures);
    // "png", "jpg", "gif", "bmp", "tiff"; "jpg" when the type is not given.
    static QString extensionForImageType(const std::optional<ImageType> &imageType);
    static QString coverFileName(const QString &relativePath, qint64 modifiedMs, const EmbeddedPicture &cover);

    // Writes the tag's cover (when missing) and returns its path relative to the storage;
    // deletes `oldArtworkPath` when it names another file. Without a usable cover it deletes
    // `oldArtworkPath` and returns nullopt.
    std::optional<QString> saveArtwork(const AudioTag &tag, const QString &storagePath, const QString &relativePath,
                                       qint64 modifiedMs, const std::optional<QString> &oldArtworkPath) const;
    void deleteArtwork(const QString &storagePath, const std::optional<QString> &artworkPath) const;
    // Absolute path of a stored artwork path: nullopt for an empty one or a document-provider
    // storage; a "content://" address unchanged; an absolute path normalised.
    std::optional<QString> resolveArtworkPath(const QString &storagePath, const QString &artworkPath) const;

private:
    const platform::PathRules &m_rules;
    StorageService m_storage;
};

} // namespace ondrel::services
