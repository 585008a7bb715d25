/*
 * Checks how pictures embedded in audio files are chosen, named, stored and deleted below a
 * storage folder. saveArtwork selects a picture, derives a file name, writes the file under
 * .ondrel/covers and returns its relative path, or nullopt when there is no usable picture or it
 * cannot be written. The caller passes the previously stored path back in, and an outdated cover
 * is then removed. Such a path may point anywhere, so the tests also pass in paths and links that
 * lead out of the covers folder.
 */
#include "platform/path_rules.h"
#include "services/library/cover_store.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using ondrel::platform::PathRules;
using ondrel::services::AudioTag;
using ondrel::services::CoverStore;
using ondrel::services::EmbeddedPicture;
using ondrel::services::ImageType;
using ondrel::services::PictureType;
using ondrel::test::TempDir;

namespace {

EmbeddedPicture picture(PictureType type, QByteArray data, std::optional<ImageType> image = ImageType::Png)
{
    return {type, image, std::move(data)};
}

TEST(CoverStore, SelectCoverPrefersFrontCoverThenFirst)
{
    const auto back = picture(PictureType::BackCover, "back");
    const auto front = picture(PictureType::FrontCover, "front");
    const auto other = picture(PictureType::Other, "other");
    // The front cover wins although it comes second; without one the first picture wins, whatever
    // its type.
    EXPECT_EQ(CoverStore::selectCover({back, front}), front);
    EXPECT_EQ(CoverStore::selectCover({other, back}), other);
    EXPECT_EQ(CoverStore::selectCover({}), std::nullopt);
}

TEST(CoverStore, ExtensionPerImageType)
{
    // A picture of unknown type is still stored, with jpg as its extension.
    const std::pair<std::optional<ImageType>, QString> table[] = {
        {ImageType::Png, u"png"_s}, {ImageType::Jpeg, u"jpg"_s},  {ImageType::Gif, u"gif"_s},
        {ImageType::Bmp, u"bmp"_s}, {ImageType::Tiff, u"tiff"_s}, {std::nullopt, u"jpg"_s}};
    for (const auto &[type, extension] : table)
        EXPECT_EQ(CoverStore::extensionForImageType(type), extension);
}

// The picture adds only its byte count to the hashed text, 4 for "abcd", and its type gives the
// extension. A different picture of the same length and type therefore keeps the name as long as
// path and time stay the same.
TEST(CoverStore, NameIsMd5OfPathTimeAndByteCount)
{
    // printf 'Artist/Song.mp3:1700000000123:4' | md5sum
    EXPECT_EQ(CoverStore::coverFileName(u"Artist/Song.mp3"_s, 1700000000123, picture(PictureType::FrontCover, "abcd")),
              u"32e522aad59b7315aba2a33920efe010.png"_s);
}

class CoverStoreFiles : public ::testing::Test
{
protected:
    TempDir tmp;
    CoverStore store{PathRules::posix()};
    QString storage() const { return tmp.path(); }
    AudioTag tagWith(QList<EmbeddedPicture> pictures) const { return {std::nullopt, std::nullopt, 1000, pictures}; }
};

TEST_F(CoverStoreFiles, SavesOnceUnderCoversAndReturnsRelativePath)
{
    const AudioTag tag = tagWith({picture(PictureType::FrontCover, "abcd")});
    const auto rel = store.saveArtwork(tag, storage(), u"Artist/Song.mp3"_s, 1700000000123, std::nullopt);
    ASSERT_EQ(rel, u".ondrel/covers/32e522aad59b7315aba2a33920efe010.png"_s);
    EXPECT_EQ(tmp.read(*rel), QByteArray("abcd"));
    // An existing cover is not rewritten.
    tmp.write(*rel, "kept");
    // The old path equals the new one here, so it must not be deleted as outdated. The changed
    // content would reveal a rewrite.
    EXPECT_EQ(store.saveArtwork(tag, storage(), u"Artist/Song.mp3"_s, 1700000000123, rel), rel);
    EXPECT_EQ(tmp.read(*rel), QByteArray("kept"));
}

TEST_F(CoverStoreFiles, NewCoverReplacesOldFile)
{
    const auto old =
        store.saveArtwork(tagWith({picture(PictureType::FrontCover, "old")}), storage(), u"a.mp3"_s, 1, {});
    ASSERT_TRUE(old && tmp.exists(*old));
    // The time goes from 1 to 2 and the size from 3 to 4 bytes, so the name changes and the old
    // file would be left behind if it were not deleted.
    const auto fresh =
        store.saveArtwork(tagWith({picture(PictureType::FrontCover, "new!")}), storage(), u"a.mp3"_s, 2, old);
    ASSERT_TRUE(fresh && tmp.exists(*fresh));
    EXPECT_NE(*fresh, *old);
    EXPECT_FALSE(tmp.exists(*old));
}

TEST_F(CoverStoreFiles, NoUsableCoverDeletesOld)
{
    // Two tags count as having no cover: one without pictures, and one whose front cover has no
    // bytes. Each round stores a cover anew because the previous round deleted it.
    for (const AudioTag &tag : {tagWith({}), tagWith({picture(PictureType::FrontCover, {})})}) {
        const auto old = store.saveArtwork(tagWith({picture(PictureType::Other, "x")}), storage(), u"a.mp3"_s, 1, {});
        ASSERT_TRUE(old && tmp.exists(*old));
        EXPECT_EQ(store.saveArtwork(tag, storage(), u"a.mp3"_s, 1, old), std::nullopt);
        EXPECT_FALSE(tmp.exists(*old));
    }
}

TEST_F(CoverStoreFiles, DeleteIgnoresMissingAndEmpty)
{
    const auto kept = store.saveArtwork(tagWith({picture(PictureType::FrontCover, "x")}), storage(), u"a.mp3"_s, 1, {});
    ASSERT_TRUE(kept && tmp.exists(*kept));
    EXPECT_NO_THROW(store.deleteArtwork(storage(), std::nullopt));
    EXPECT_NO_THROW(store.deleteArtwork(storage(), u""_s));
    EXPECT_NO_THROW(store.deleteArtwork(storage(), u".ondrel/covers/missing.jpg"_s));
    EXPECT_TRUE(tmp.exists(*kept)) << "deleting nothing touches no other cover";
}

TEST_F(CoverStoreFiles, DeletingNeverReachesOutsideTheCoversFolder)
{
    tmp.write(u"outside.txt"_s, "outside the storage");
    tmp.write(u"music/song.mp3"_s, "a track");
    tmp.write(u"music/.ondrel/context.json"_s, "{}");
    // The storage is the music folder, so outside.txt lies one level above it. The paths below are
    // absolute, climb with "..", or name files in the storage that are not covers. In the third,
    // two steps up from the covers folder reach music and the last one leaves it.
    const QString music = tmp.file(u"music"_s);
    for (const QString &stored :
         {tmp.file(u"outside.txt"_s), u"../outside.txt"_s, u".ondrel/covers/../../../outside.txt"_s, u"song.mp3"_s,
          music + u"/song.mp3"_s, u".ondrel/context.json"_s}) {
        store.deleteArtwork(music, stored);
        // Saving without a picture deletes the old cover, so it is a second way to reach a stored
        // path and has to keep the same limit.
        EXPECT_EQ(store.saveArtwork(tagWith({}), music, u"a.mp3"_s, 1, stored), std::nullopt) << stored.toStdString();
    }
    EXPECT_EQ(tmp.read(u"outside.txt"_s), "outside the storage");
    EXPECT_EQ(tmp.read(u"music/song.mp3"_s), "a track");
    EXPECT_EQ(tmp.read(u"music/.ondrel/context.json"_s), "{}");
}

TEST_F(CoverStoreFiles, ACoverThatCannotBeWrittenIsNotNamed)
{
    const AudioTag tag = tagWith({picture(PictureType::FrontCover, "abcd")});
    // A file where the covers folder belongs (any user), then a read-only covers folder.
    tmp.write(u".ondrel/covers"_s, "not a folder");
    // The folder cannot be made because a file has its name. The result is nullopt rather than a
    // path to a cover that does not exist, and the file stays.
    EXPECT_EQ(store.saveArtwork(tag, storage(), u"a.mp3"_s, 1, std::nullopt), std::nullopt);
    EXPECT_EQ(tmp.read(u".ondrel/covers"_s), "not a folder");

    QFile::remove(tmp.file(u".ondrel/covers"_s));
    ASSERT_TRUE(QDir().mkpath(tmp.file(u".ondrel/covers"_s)));
    QFile::setPermissions(tmp.file(u".ondrel/covers"_s), QFile::ReadOwner | QFile::ExeOwner);
    // Some users, such as root, can write despite the permissions. The probe finds this out, and
    // the check is left out where a write would succeed.
    if (QFile probe(tmp.file(u".ondrel/covers/probe"_s)); probe.open(QIODevice::WriteOnly)) {
        probe.remove();
    } else {
        EXPECT_EQ(store.saveArtwork(tag, storage(), u"a.mp3"_s, 1, std::nullopt), std::nullopt);
        // A failed write must not leave a partial or temporary file either.
        EXPECT_TRUE(
            QDir(tmp.file(u".ondrel/covers"_s)).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }
    // Once the folder is writable again the same cover is written and named.
    QFile::setPermissions(tmp.file(u".ondrel/covers"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const auto rel = store.saveArtwork(tag, storage(), u"a.mp3"_s, 1, std::nullopt);
    ASSERT_TRUE(rel);
    EXPECT_EQ(tmp.read(*rel), "abcd");
}

TEST_F(CoverStoreFiles, ALinkedCoversFolderIsNeitherWrittenNorEmptied)
{
    tmp.write(u"elsewhere/kept.jpg"_s, "someone's picture");
    ASSERT_TRUE(QDir().mkpath(tmp.file(u".ondrel"_s)));
    // By its text, .ondrel/covers/kept.jpg is a proper cover path; only the file system shows that
    // the folder is a link. Saving has to refuse it, and deleting must leave the linked folder's
    // picture alone.
    ASSERT_TRUE(QFile::link(tmp.file(u"elsewhere"_s), tmp.file(u".ondrel/covers"_s)));
    const AudioTag tag = tagWith({picture(PictureType::FrontCover, "abcd")});

    EXPECT_EQ(store.saveArtwork(tag, storage(), u"a.mp3"_s, 1, std::nullopt), std::nullopt);
    store.deleteArtwork(storage(), u".ondrel/covers/kept.jpg"_s);

    EXPECT_EQ(QDir(tmp.file(u"elsewhere"_s)).entryList(QDir::Files | QDir::Hidden), QStringList{u"kept.jpg"_s});
    EXPECT_EQ(tmp.read(u"elsewhere/kept.jpg"_s), "someone's picture");
}

TEST(CoverStoreResolve, Table)
{
    // Repeated slashes and "." are cleaned up before the path is compared with the covers folder.
    // Climbing is resolved too: .ondrel/covers/../../a.mp3 becomes /music/a.mp3, which is in the
    // storage but not a cover, so it is refused. A content: address, as storage or as cover, has
    // no file path and gives nullopt.
    const CoverStore posix{PathRules::posix()};
    EXPECT_EQ(posix.resolveArtworkPath(u"/music"_s, u""_s), std::nullopt);
    EXPECT_EQ(posix.resolveArtworkPath(u"/music"_s, u"content://x/y"_s), std::nullopt);
    EXPECT_EQ(posix.resolveArtworkPath(u"/music"_s, u"/other//covers/./a.jpg"_s), std::nullopt);
    EXPECT_EQ(posix.resolveArtworkPath(u"/music"_s, u"/music//.ondrel/covers/./a.jpg"_s),
              u"/music/.ondrel/covers/a.jpg"_s);
    EXPECT_EQ(posix.resolveArtworkPath(u"/music"_s, u".ondrel/covers/../../a.mp3"_s), std::nullopt);
    EXPECT_EQ(posix.resolveArtworkPath(u"content://tree/music"_s, u".ondrel/covers/a.jpg"_s), std::nullopt);
    EXPECT_EQ(posix.resolveArtworkPath(u"/music/"_s, u".ondrel/covers/a.jpg"_s), u"/music/.ondrel/covers/a.jpg"_s);

    // The rules are passed in and not taken from the running system, so backslash paths can be
    // tested elsewhere too.
    const CoverStore windows{PathRules::windows()};
    EXPECT_EQ(windows.resolveArtworkPath(u"D:\\Music"_s, u".ondrel\\covers\\a.jpg"_s),
              u"D:\\Music\\.ondrel\\covers\\a.jpg"_s);
}

} // namespace
