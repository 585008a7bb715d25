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
// File errors (creating the folder, writing or deleting a cover) are logged and otherwise
// ignored: a cover that could not be written is not named (saveArtwork answers none), so a
// track never refers to a cover that is not there. Only an OpenSSL failure of the name digest
// throws (DigestError).
//
// Covers are written and deleted only inside the storage's real "covers" folder (the
// metadata folder rule of StorageService): a stored artwork path that leads elsewhere
// (absolute, "../") is never deleted, and a link in place of ".ondrel" or "covers" is refused.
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
    // Deletes a cover file given by resolveArtworkPath(), when the covers folder is a real
    // folder and the entry is not a folder (a link there is deleted as a link).
    void removeCoverFile(const QString &storagePath, const QString &file) const;
    // Absolute, normalised path of a stored artwork path when it lies inside the storage's
    // "covers" folder; nullopt otherwise (empty, outside, a "content://" address, or a
    // document-provider storage). Lexical: touches no file.
    std::optional<QString> resolveArtworkPath(const QString &storagePath, const QString &artworkPath) const;

private:
    const platform::PathRules &m_rules;
    StorageService m_storage;
};

} // namespace ondrel::services
