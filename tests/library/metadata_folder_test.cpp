// A storage folder crafted by someone else (a USB stick, a shared drive): links, FIFOs and
// oversized files inside ".ondrel" never make the player read, write or delete anything
// outside the storage, and never make it wait.

#include "services/library/library_context_store.h"
#include "services/library/library_database.h"
#include "services/library/storage_service.h"
#include "services/settings/json_file.h"
#include "services/sqlite/sqlite_error.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using ondrel::models::LibraryContext;
using ondrel::services::FileError;
using ondrel::services::LibraryContextStore;
using ondrel::services::LibraryDatabase;
using ondrel::services::StorageService;
using ondrel::test::TempDir;
namespace json_file = ondrel::services::json_file;

namespace {

// Every file below `folder` with its bytes: what must not change.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::Dirs | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // A folder can't be opened for reading, so it is recorded as "<dir>"; a folder created or
        // removed shows up as a difference just as a file does.
        files.insert(QDir(folder).relativeFilePath(path), file.open(QIODevice::ReadOnly) ? file.readAll() : "<dir>");
    }
    return files;
}

// The assertion returns only from this function, not from the test that called it; the failure is
// recorded and the caller carries on.
void makeFifo(const QString &path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0); }

class MetadataFolderTest : public ::testing::Test
{
protected:
    TempDir tmp;
    StorageService service;
    QString storage() const { return tmp.file(u"music"_s); }
    QString outside() const { return tmp.file(u"outside"_s); }

    // "music" and "outside" are siblings in one temporary folder. No ".ondrel" is made here, so
    // each test decides what stands in its place.
    MetadataFolderTest()
    {
        tmp.write(u"music/song.mp3"_s, "audio");
        tmp.write(u"outside/notes.txt"_s, "the user's notes");
        tmp.write(u"outside/other.sqlite"_s, "another program's data");
    }

    // Everything a user's actions write into the metadata folder: opening the storage (link
    // file, database, context) and forgetting it. Failures are expected; only their effects
    // outside the storage are checked.
    void useTheStorage()
    {
        // Each step has its own try block, so a refused link file doesn't keep the database or the
        // context from being tried.
        try {
            service.writeLinkage(storage(), std::nullopt, u"id-1"_s);
        } catch (const std::exception &) {
        }
        try {
            // Local to the block, so the database object is gone before the metadata folder is
            // deleted below.
            LibraryDatabase db;
            db.openDatabase(storage());
        } catch (const std::exception &) {
        }
        try {
            LibraryContextStore(service).save(storage(), LibraryContext());
        } catch (const std::exception &) {
        }
        // Not wrapped in a try: forgetting a storage has to succeed whatever the folder contains,
        // and an exception here fails the test.
        service.deleteStorageData(storage(), false);
    }
};

struct LinkCase
{
    const char *name;
    const char *link;   // inside the storage
    // An empty target links to the "outside" folder itself, for the cases where a link replaces a
    // folder.
    const char *target; // inside "outside"
};

// WithParamInterface adds only GetParam. TestWithParam would bring in ::testing::Test a second
// time, beside the one from MetadataFolderTest.
class MetadataLinkTest : public MetadataFolderTest, public ::testing::WithParamInterface<LinkCase>
{};

TEST_P(MetadataLinkTest, ALinkInTheMetadataFolderIsNeverFollowed)
{
    const LinkCase &c = GetParam();
    const QString link = tmp.file(u"music/"_s + QString::fromLatin1(c.link));
    // Creates only the parents of the link. For ".ondrel" that is the existing "music" folder, for
    // ".ondrel/db/library.sqlite" it is ".ondrel/db".
    ASSERT_TRUE(QDir().mkpath(QFileInfo(link).absolutePath()));
    ASSERT_TRUE(QFile::link(tmp.file(u"outside/"_s + QString::fromLatin1(c.target)), link));
    const QMap<QString, QByteArray> before = snapshot(outside());

    useTheStorage();

    EXPECT_EQ(snapshot(outside()), before);
    EXPECT_EQ(tmp.read(u"music/song.mp3"_s), "audio");
    // exists() follows links and is false for a dangling one, while isSymLink() looks at the entry
    // itself; both are needed to say that nothing is left.
    EXPECT_FALSE(QFileInfo::exists(tmp.file(u"music/.ondrel"_s)) || QFileInfo(tmp.file(u"music/.ondrel"_s)).isSymLink())
        << "forgetting removes the metadata folder, or the link that stood in its place";
}

// Covers links in place of the root, of each subfolder and of single files, including the "-wal"
// file that SQLite keeps beside a database in write-ahead mode. The names become part of the test
// names, so they must be unique and purely alphanumeric.
INSTANTIATE_TEST_SUITE_P(Entries, MetadataLinkTest,
                         ::testing::Values(LinkCase{"MetadataRoot", ".ondrel", ""},
                                           LinkCase{"LinkFile", ".ondrel/linkage.json", "notes.txt"},
                                           LinkCase{"ContextFile", ".ondrel/context.json", "notes.txt"},
                                           LinkCase{"DbFolder", ".ondrel/db", ""},
                                           LinkCase{"Database", ".ondrel/db/library.sqlite", "other.sqlite"},
                                           LinkCase{"DatabaseLog", ".ondrel/db/library.sqlite-wal", "notes.txt"},
                                           LinkCase{"Covers", ".ondrel/covers", ""}),
                         [](const ::testing::TestParamInfo<LinkCase> &info) { return std::string(info.param.name); });

TEST_F(MetadataFolderTest, ALinkedDatabaseIsRefusedWithAClearError)
{
    ASSERT_TRUE(QDir().mkpath(storage() + u"/.ondrel/db"_s));
    // The target is plain text and would fail as a database anyway, which is why the checks below
    // ask for an error that names the link's own path and says "symbolic link".
    ASSERT_TRUE(QFile::link(tmp.file(u"outside/other.sqlite"_s), storage() + u"/.ondrel/db/library.sqlite"_s));
    LibraryDatabase db;
    try {
        db.openDatabase(storage());
        FAIL() << "opened a database through a link";
    } catch (const FileError &e) {
        EXPECT_EQ(e.path(), storage() + u"/.ondrel/db/library.sqlite"_s);
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(u"symbolic link"_s)) << e.what();
    }
    EXPECT_FALSE(db.isOpen());
}

TEST_F(MetadataFolderTest, ForgettingAStorageDeletesItsMetadataButNothingALinkPointsTo)
{
    tmp.write(u"music/.ondrel/context.json"_s, "{}");
    // One real file and one link side by side: the first must be deleted, the second removed
    // without descending into "outside".
    ASSERT_TRUE(QFile::link(outside(), storage() + u"/.ondrel/covers"_s));
    const QMap<QString, QByteArray> before = snapshot(outside());

    service.deleteStorageData(storage(), false);

    EXPECT_FALSE(QFileInfo::exists(storage() + u"/.ondrel"_s));
    EXPECT_EQ(snapshot(outside()), before);
    EXPECT_EQ(tmp.read(u"music/song.mp3"_s), "audio");

    // An internal storage that is itself a link: the link goes, its target stays.
    ASSERT_TRUE(QFile::link(outside(), tmp.file(u"internal"_s)));
    // With `true` the storage folder itself is deleted too, not just its ".ondrel"; here that
    // folder is a link, so only the link may go.
    service.deleteStorageData(tmp.file(u"internal"_s), true);
    EXPECT_FALSE(QFileInfo(tmp.file(u"internal"_s)).isSymLink());
    EXPECT_EQ(snapshot(outside()), before);
}

// Entries that are not regular files where a small metadata file belongs.
struct UnusableCase
{
    const char *name;
    // A plain function pointer, so the lambdas below can't capture anything. They get the full
    // path of the entry to create, and its parent folder must already exist.
    void (*make)(const QString &path);
};

class UnusableFileTest : public MetadataFolderTest, public ::testing::WithParamInterface<UnusableCase>
{};

const UnusableCase kUnusable[] = {
    {"Fifo", [](const QString &path) { makeFifo(path); }},
    {"Folder", [](const QString &path) { ASSERT_TRUE(QDir().mkpath(path)); }},
    {"LinkToAFile",
     [](const QString &path) {
         // Without access to the fixture, the target is reached from the path itself: for
         // "music/.ondrel/context.json" it is "music/.ondrel/../../outside/notes.txt", which is
         // "outside/notes.txt".
         ASSERT_TRUE(QFile::link(QFileInfo(path).absolutePath() + u"/../../outside/notes.txt"_s, path));
     }},
    {"LinkToADevice", [](const QString &path) { ASSERT_TRUE(QFile::link(u"/dev/zero"_s, path)); }},
    {"TooLarge",
     [](const QString &path) {
         QFile file(path);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         // One byte over the limit, the smallest size that counts as too large.
         ASSERT_TRUE(file.resize(json_file::kMaxFileBytes + 1)); // sparse: no disk used
     }},
};

TEST_P(UnusableFileTest, IsReadAsAbsentWithoutWaitingAndReplacedWhenWritten)
{
    const QString meta = storage() + u"/.ondrel"_s;
    ASSERT_TRUE(QDir().mkpath(meta));
    GetParam().make(meta + u"/context.json"_s);
    GetParam().make(meta + u"/linkage.json"_s);
    const QMap<QString, QByteArray> before = snapshot(outside());

    // Reading neither blocks (a FIFO has no writer) nor takes the whole of a huge file.
    EXPECT_THROW(json_file::readIfExists(meta + u"/context.json"_s), FileError);
    // The raw read reports the problem by throwing, whereas these two treat the file as absent: a
    // default context and no linkage.
    EXPECT_EQ(LibraryContextStore(service).load(storage()), LibraryContext());
    EXPECT_EQ(service.readLinkage(storage()), std::nullopt);

    // Writing keeps what was there beside it and writes a regular file.
    LibraryContext context;
    context.currentIndex = 3;
    LibraryContextStore(service).save(storage(), context);
    service.writeLinkage(storage(), u"vault-1"_s, u"id-1"_s);
    EXPECT_EQ(LibraryContextStore(service).load(storage()).currentIndex, 3);
    // Guards the dereference of the optional on the next line.
    ASSERT_TRUE(service.readLinkage(storage()));
    EXPECT_EQ(service.readLinkage(storage())->linkedVaultId, u"vault-1"_s);
    const auto keptBeside = [&meta](const QString &name) {
        // "context.json" is kept as "context.json.unreadable". A link may be kept as a link, even
        // one whose target can't be found, so isSymLink() counts as well.
        const QFileInfo kept(meta + u"/"_s + name + u".unreadable"_s);
        return kept.exists() || kept.isSymLink();
    };
    // Whatever stood there is kept: the link file holds the storage's identity, and a context
    // that cannot be read is never overwritten (a regular file that is too large is copied).
    EXPECT_TRUE(keptBeside(u"linkage.json"_s));
    EXPECT_TRUE(keptBeside(u"context.json"_s));
    for (const QString &name : {u"context.json"_s, u"linkage.json"_s}) {
        const QFileInfo written(meta + u"/"_s + name);
        // isFile() follows links and would accept one pointing at "notes.txt", so links are
        // excluded separately.
        EXPECT_TRUE(written.isFile() && !written.isSymLink()) << name.toStdString();
    }
    // Fails if a write went through the link into "notes.txt" instead of replacing the link.
    EXPECT_EQ(snapshot(outside()), before);
}

INSTANTIATE_TEST_SUITE_P(Entries, UnusableFileTest, ::testing::ValuesIn(kUnusable),
                         [](const ::testing::TestParamInfo<UnusableCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(MetadataFolderTest, AGarbageLinkFileIsKeptBesideTheNewOne)
{
    // The hex escape ends at "g", which isn't a hex digit, so the file holds the byte 0x01
    // followed by the text.
    tmp.write(u"music/.ondrel/linkage.json"_s, "\x01garbage from another program");
    EXPECT_EQ(service.readLinkage(storage()), std::nullopt);

    service.writeLinkage(storage(), std::nullopt, u"id-1"_s);

    EXPECT_EQ(tmp.read(u"music/.ondrel/linkage.json.unreadable"_s), "\x01garbage from another program");
    ASSERT_TRUE(service.readLinkage(storage()));
    EXPECT_EQ(service.readLinkage(storage())->localStorageId, u"id-1"_s);
    // A valid file is replaced without a copy.
    service.writeLinkage(storage(), u"v"_s, u"id-1"_s);
    // The first ".unreadable" name is already taken by the garbage, so another copy is looked for
    // under the numbered name.
    EXPECT_FALSE(tmp.exists(u"music/.ondrel/linkage.json.unreadable.1"_s));
}

TEST_F(MetadataFolderTest, ACorruptDatabaseFailsClearlyAndIsKept)
{
    QByteArray garbage(8192, '\0');
    // A fixed pattern, the same on each run: 0, 131, then 262 % 251 = 11. It doesn't begin with
    // SQLite's header text, so SQLite reports that the file is not a database.
    for (qsizetype i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 131) % 251);
    tmp.write(u"music/.ondrel/db/library.sqlite"_s, garbage);
    LibraryDatabase db;

    try {
        db.openDatabase(storage());
        FAIL() << "opened a file that is not a database";
    } catch (const ondrel::services::sqlite::Error &e) {
        const QString text = QString::fromUtf8(e.what());
        EXPECT_TRUE(text.contains(u"not a database"_s)) << e.what();
        EXPECT_TRUE(text.contains(storage() + u"/.ondrel/db/library.sqlite"_s)) << e.what();
    }
    EXPECT_FALSE(db.isOpen());
    EXPECT_EQ(tmp.read(u"music/.ondrel/db/library.sqlite"_s), garbage);
    // Apart from the untouched file the folder must be empty: a failed open leaves no journal, log
    // or copy behind.
    EXPECT_EQ(QDir(storage() + u"/.ondrel/db"_s).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u"library.sqlite"_s});
}

} // namespace
