// One bad entry never fails a listing: a file that vanishes before its status is read, a named
// pipe, a dangling link, a folder that cannot be opened, and folders nested 1,000 or 15,000
// deep (with few descriptors to spare) are skipped and logged; every other file is listed.
#include "services/library/library_scanner.h"
#include "support/folder_chain.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;
using ondrel::services::FileMeta;
using ondrel::services::LibraryScanner;

namespace {

QStringList messages;

void collect(QtMsgType, const QMessageLogContext &, const QString &message) { messages.push_back(message); }

void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// While it lives, this process can open only `spare` more file descriptors: the limit is
// lowered and every free descriptor below it but `spare` is taken.
class DescriptorLimit
{
public:
    explicit DescriptorLimit(int spare)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        int highest = 0;
        for (int probe = ::dup(0); probe >= 0 && probe < 4096; probe = -1) {
            highest = probe;
            ::close(probe);
        }
        rlimit lowered = m_saved;
        lowered.rlim_cur = std::min<rlim_t>(rlim_t(highest + spare + 64), m_saved.rlim_cur);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd = ::dup(0); fd >= 0; fd = ::dup(0))
            m_taken.push_back(fd);
        for (int i = 0; i < spare && !m_taken.empty(); ++i) {
            ::close(m_taken.back());
            m_taken.pop_back();
        }
    }
    ~DescriptorLimit()
    {
        for (int fd : m_taken)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &m_saved);
    }

private:
    rlimit m_saved{};
    std::vector<int> m_taken;
};

const QStringList kPlain{u"a.mp3"_s, u"sub/b.flac"_s, u"z.ogg"_s};

struct Case
{
    const char *name;
    // Prepares the bad entry below a root that holds kPlain; gives the files (relative) the
    // listing must give. `logged`: the text one skipped-entry message must contain (empty:
    // none is needed).
    std::function<QStringList(const QString &root)> prepare;
    QString logged;
    LibraryScanner::BeforeStat beforeStat = {};
    int spareDescriptors = 0; // descriptors left to the listing (0: no limit)
};

class BadEntries : public ::testing::TestWithParam<Case>
{};

TEST_P(BadEntries, AreSkippedAndLoggedWhileEveryOtherFileIsListed)
{
    const Case &c = GetParam();
    const QTemporaryDir dir(ondrel::test::chainTempTemplate());
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    for (const QString &file : kPlain)
        touch(root + u'/' + file);
    QStringList expected = c.prepare(root);
    expected.sort();

    messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    QList<FileMeta> files;
    try {
        std::optional<DescriptorLimit> limit;
        if (c.spareDescriptors != 0)
            limit.emplace(c.spareDescriptors);
        files = LibraryScanner::listAudioFilesNow(root, {}, c.beforeStat);
    } catch (const std::exception &e) {
        ADD_FAILURE() << "the listing failed: " << e.what();
    }
    qInstallMessageHandler(previous);
    ondrel::test::removeFolderChain(root);

    QStringList listed;
    for (const FileMeta &f : files)
        listed.push_back(QDir(root).relativeFilePath(f.path));
    EXPECT_EQ(listed, expected);
    if (!c.logged.isEmpty()) {
        EXPECT_EQ(messages.filter(u"Skipped while listing:"_s).filter(c.logged).size(), 1)
            << messages.join(u'\n').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Listing, BadEntries,
    ::testing::Values(Case{"AFileRemovedBeforeItsStatusIsRead",
                           [](const QString &root) {
                               touch(root + u"/gone.mp3"_s);
                               return kPlain;
                           },
                           u"gone.mp3"_s,
                           [](const QString &path) {
                               if (path.endsWith(u"/gone.mp3"_s))
                                   QFile::remove(path);
                           }},
                      Case{"APipeAndADanglingLink",
                           [](const QString &root) {
                               ::mkfifo(QFile::encodeName(root + u"/pipe.mp3"_s).constData(), 0644);
                               QFile::link(root + u"/missing.mp3"_s, root + u"/dangling.mp3"_s);
                               return kPlain;
                           },
                           QString()},
                      Case{"AThousandNestedFoldersWithFewDescriptors",
                           [](const QString &root) {
                               EXPECT_TRUE(ondrel::test::makeFolderChain(root, 1000));
                               return kPlain + QStringList{QStringList(10, u"d"_s).join(u'/') + u"/mid.mp3"_s};
                           },
                           u"Folder nested too deep"_s,
                           {},
                           80},
                      Case{"FifteenThousandNestedFolders",
                           [](const QString &root) {
                               EXPECT_TRUE(ondrel::test::makeFolderChain(root, 15000));
                               return kPlain + QStringList{QStringList(10, u"d"_s).join(u'/') + u"/mid.mp3"_s};
                           },
                           u"Folder nested too deep"_s,
                           {},
                           80},
                      Case{"AFolderThatCannotBeOpened",
                           [](const QString &root) {
                               // With two descriptors (the root and its listing) no subfolder can be opened,
                               // also not by root, who may open any folder.
                               return QStringList{u"a.mp3"_s, u"z.ogg"_s};
                           },
                           u"Cannot open folder"_s,
                           {},
                           2}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace
