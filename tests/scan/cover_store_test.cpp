#include "platform/path_rules.h"
#include "services/library/cover_store.h"
#include "support/temp_dir.h"

#include <QDir>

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
    EXPECT_EQ(CoverStore::selectCover({back, front}), front);
    EXPECT_EQ(CoverStore::selectCover({other, back}), other);
    EXPECT_EQ(CoverStore::selectCover({}), std::nullopt);
}

TEST(CoverStore, ExtensionPerImageType)
{
    const std::pair<std::optional<ImageType>, QString> table[] = {
        {ImageType::Png, u"png"_s}, {ImageType::Jpeg, u"jpg"_s},  {ImageType::Gif, u"gif"_s},
        {ImageType::Bmp, u"bmp"_s}, {ImageType::Tiff, u"tiff"_s}, {std::nullopt, u"jpg"_s}};
    for (const auto &[type, extension] : table)
        EXPECT_EQ(CoverStore::extensionForImageType(type), extension);
}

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
    EXPECT_EQ(store.saveArtwork(tag, storage(), u"Artist/Song.mp3"_s, 1700000000123, rel), rel);
    EXPECT_EQ(tmp.read(*rel), QByteArray("kept"));
}

TEST_F(CoverStoreFiles, NewCoverReplacesOldFile)
{
    const auto old =
        store.saveArtwork(tagWith({picture(PictureType::FrontCover, "old")}), storage(), u"a.mp3"_s, 1, {});
    ASSERT_TRUE(old && tmp.exists(*old));
    const auto fresh =
        store.saveArtwork(tagWith({picture(PictureType::FrontCover, "new!")}), storage(), u"a.mp3"_s, 2, old);
    ASSERT_TRUE(fresh && tmp.exists(*fresh));
    EXPECT_NE(*fresh, *old);
    EXPECT_FALSE(tmp.exists(*old));
}

TEST_F(CoverStoreFiles, NoUsableCoverDeletesOld)
{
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

TEST(CoverStoreResolve, Table)
{
    const CoverStore posix{PathRules::posix()};
    EXPECT_EQ(posix.resolveArtworkPath(u"/music"_s, u""_s), std::nullopt);
    EXPECT_EQ(posix.resolveArtworkPath(u"/music"_s, u"content://x/y"_s), u"content://x/y"_s);
    EXPECT_EQ(posix.resolveArtworkPath(u"/music"_s, u"/other//covers/./a.jpg"_s), u"/other/covers/a.jpg"_s);
    EXPECT_EQ(posix.resolveArtworkPath(u"content://tree/music"_s, u".ondrel/covers/a.jpg"_s), std::nullopt);
    EXPECT_EQ(posix.resolveArtworkPath(u"/music/"_s, u".ondrel/covers/a.jpg"_s), u"/music/.ondrel/covers/a.jpg"_s);

    const CoverStore windows{PathRules::windows()};
    EXPECT_EQ(windows.resolveArtworkPath(u"D:\\Music"_s, u".ondrel\\covers\\a.jpg"_s),
              u"D:\\Music\\.ondrel\\covers\\a.jpg"_s);
}

} // namespace
