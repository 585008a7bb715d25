/*
 * Opens the track info view model on files and reads its rows and tags as label and value pairs.
 * One test has the built-in reader load a generated FLAC file and then switches the language; the
 * other installs a stub reader to check which of several overlapping requests is kept.
 */
#include "screens/home/track_info_view_model.h"
#include "support/audio_fixtures.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <QFileInfo>
#include <QLocale>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using ondrel::screens::TrackInfoViewModel;
using ondrel::test::AudioFixtures;
using ondrel::test::TempDir;

namespace {

// Collects one field of every row in order; a row without that key adds an empty string, so
// positions still match.
QStringList column(const QVariantList &rows, const char *key)
{
    QStringList out;
    for (const QVariant &row : rows)
        out << row.toMap().value(QString::fromLatin1(key)).toString();
    return out;
}

// A real file, read on a worker, shown in the chosen language.
TEST(TrackInfoViewModel, ShowsARealFileInTheCurrentLanguage)
{
    if (!AudioFixtures::toolsAvailable())
        GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    const QString path = dir.file(u"song.flac"_s);
    AudioFixtures(dir.path()).makeTone(path, 2.0, {u"Тон"_s, u"Генератор"_s});

    TrackInfoViewModel vm;
    // Set before the file is shown, because the expected labels and the number format are Russian.
    vm.setLocaleCode(u"ru"_s);
    QCoro::Task<> showing = vm.showAsync(u"Тон"_s, path);
    EXPECT_TRUE(vm.isOpen());
    // Read on a worker; a read that ends before the first look at it leaves no loading state to see.
    ondrel::test::await(std::move(showing));
    EXPECT_FALSE(vm.isLoading());
    EXPECT_FALSE(vm.hasFailed());
    EXPECT_EQ(column(vm.rows(), "label"), (QStringList{u"Путь"_s, u"Формат"_s, u"Размер"_s, u"Длительность"_s}));
    const QStringList values = column(vm.rows(), "value");
    EXPECT_EQ(values.at(0), path);
    EXPECT_EQ(values.at(1), u"FLAC"_s);
    // The expected size is formatted with the same locale, so digit grouping matches whatever size
    // the encoder produced.
    EXPECT_TRUE(values.at(2).contains(QLocale(u"ru"_s).toString(QFileInfo(path).size()))) << values.at(2).toStdString();
    EXPECT_EQ(values.at(3), u"00:02"_s);
    const QStringList tagLabels = column(vm.tags(), "label");
    EXPECT_TRUE(tagLabels.contains(u"Название"_s) && tagLabels.contains(u"Исполнитель"_s))
        << tagLabels.join(u',').toStdString();
    EXPECT_TRUE(column(vm.tags(), "value").contains(u"Генератор"_s));

    vm.setLocaleCode(u"en"_s);
    EXPECT_EQ(column(vm.rows(), "label").first(), u"Path"_s) << "a change of language relabels at once";
    vm.close();
    EXPECT_FALSE(vm.isOpen());
    EXPECT_TRUE(vm.rows().isEmpty());
}

// Only the newest request is shown; one that was closed or overtaken is dropped.
TEST(TrackInfoViewModel, TheNewestRequestWins)
{
    TrackInfoViewModel vm;
    // Echoes the path, so the value of the first row tells which request is shown.
    vm.setReader([](const QString &path) {
        ondrel::services::TrackFileInfo info;
        info.path = path;
        info.format = u"mp3"_s;
        return info;
    });
    // Both requests are started before either is awaited, so the second overtakes the first.
    QCoro::Task<> first = vm.showAsync(u"A"_s, u"/a.mp3"_s);
    QCoro::Task<> second = vm.showAsync(u"B"_s, u"/b.mp3"_s);
    ondrel::test::await(std::move(first));
    ondrel::test::await(std::move(second));
    EXPECT_EQ(vm.title(), u"B"_s);
    EXPECT_EQ(column(vm.rows(), "value").first(), u"/b.mp3"_s);

    QCoro::Task<> closed = vm.showAsync(u"C"_s, u"/c.mp3"_s);
    // Closing while the read is pending must keep its late result from opening the view again.
    vm.close();
    ondrel::test::await(std::move(closed));
    EXPECT_FALSE(vm.isOpen());
    EXPECT_TRUE(vm.rows().isEmpty());
}

} // namespace
