// The sync marks of the home screen's track rows and their taps, without a window, for a device
// that knows a vault's tracks from the real ondrel-server but holds none of their files: every
// row waits for its file, one lost file is marked unrecoverable, the day's limits turn the
// waiting rows into quota-blocked ones, and a tap on a mark opens its notice.
#include "sync_screen_helpers.h"

#include "../home/home_test_helpers.h"
#include "app/routes.h"
#include "components/sync_top_notice.h"
#include "l10n/app_localizations.h"
#include "screens/home/home_view_model.h"
#include "screens/home/track_sync_marks.h"
#include "services/sync/sync_api_exception.h"
#include "state/providers.h"
#include "state/search_query_provider.h"
#include "state/search_results_provider.h"

#include <QAbstractItemModelTester>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using ondrel::components::SyncTopNotice;
using ondrel::screens::HomeViewModel;
using ondrel::screens::TrackListModel;
using ondrel::screens::TrackSyncMark;
using ondrel::servertest::ServerProcess;

namespace ondrel::test {
namespace {

const QList<Song> kSongs{{u"Blue.mp3"_s, u"Blue in Green"_s, u"Bill Evans"_s},
                         {u"Rock/Road.flac"_s, u"Open Road"_s, u"The Travellers"_s},
                         {u"Night.ogg"_s, u"Night Train"_s, u"Oscar Peterson"_s}};

class HomeSyncMarksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        vault = uploadFromFirstDevice(a, server, kSongs);
        server.advance(61s);
        ASSERT_NO_FATAL_FAILURE(prepareReceivingDevice(b, server, vault.id, int(kSongs.size())));
        state::ProviderContainer &c = *b.container;
        notice = &c.read(components::syncTopNoticeProvider);
        notice->attachOverlay();
        vm = std::make_unique<HomeViewModel>(HomeViewModel::Dependencies{
            b.library(), c.read(state::searchQueryProvider), c.read(state::searchResultsProvider),
            c.read(state::trackSelectionProvider), c.read(state::playlistSelectionProvider), playback, b.storages(),
            c.read(app::routerProvider), b.clock, &c.read(screens::trackSyncMarksProvider), notice});
        tester = std::make_unique<QAbstractItemModelTester>(vm->tracks(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    int rowOf(const QString &title)
    {
        const TrackListModel &rows = *vm->tracks();
        for (int row = 0; row < rows.rowCount(); ++row)
            if (rows.data(rows.index(row), int(TrackListModel::Role::Title)).toString() == title)
                return row;
        ADD_FAILURE() << "no row " << title.toStdString();
        return -1;
    }

    TrackSyncMark markOf(const QString &title)
    {
        const TrackListModel &rows = *vm->tracks();
        return TrackSyncMark(rows.data(rows.index(rowOf(title)), int(TrackListModel::Role::SyncMark)).toInt());
    }

    // Waits until the rows read these marks, in the order of kSongs.
    bool marksRead(const QList<TrackSyncMark> &expected)
    {
        return waitUntil([&] {
            for (int k = 0; k < kSongs.size(); ++k)
                if (markOf(kSongs[k].title) != expected[k])
                    return false;
            return true;
        });
    }

    ServerProcess server;
    SyncDevice a{server};
    ScreenDevice b{server};
    services::VaultInfo vault;
    RecordingPlayback playback;
    SyncTopNotice *notice = nullptr;
    std::unique_ptr<HomeViewModel> vm;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(HomeSyncMarksTest, RowsFollowTheMarksAndTheirTapsOpenTheirNotices)
{
    using enum TrackSyncMark;
    const auto en = l10n::makeAppLocalizationsEn();
    ASSERT_TRUE(marksRead({syncing, syncing, syncing})) << "every file is awaited";

    // A tap on a spinner plays the row (its file is fetched on play); no notice.
    vm->tapTrack(rowOf(u"Night Train"_s), true);
    EXPECT_EQ(playback.calls, QStringList{u"playTrack %1 all"_s.arg(trackTitled(b, u"Night Train"_s).id)});
    EXPECT_FALSE(notice->shown());

    // No device holds the first song any more: only its row changes.
    QSignalSpy rowChanges(vm->tracks(), &QAbstractItemModel::dataChanged);
    b.sync().markHashesAsUnrecoverable({*trackTitled(b, u"Blue in Green"_s).contentSha256});
    ASSERT_TRUE(marksRead({unrecoverable, syncing, syncing}));
    ASSERT_EQ(rowChanges.count(), 1);
    EXPECT_EQ(rowChanges.at(0).at(0).toModelIndex().row(), rowOf(u"Blue in Green"_s));

    // The day's download limit: the waiting rows are held back; the lost one stays lost.
    const QDateTime before = b.clock.nowUtc();
    b.sync().registerRateLimitFromError(
        services::SyncApiException(
            u"Daily download limit reached"_s, 429,
            services::Json{{"error", "Daily download limit reached"}, {"retry_after_seconds", 3600}}),
        vault.id);
    ASSERT_EQ(b.sync().state().status, state::SyncStatus::quotaExceeded);
    ASSERT_TRUE(marksRead({unrecoverable, quotaBlocked, quotaBlocked}));

    struct Tap
    {
        const char *what;
        QString title;
        bool onMark;
        bool noticeShown;
        SyncTopNotice::Tone tone;
        bool plays;
    };
    const QList<Tap> taps{
        {"the unrecoverable mark", u"Blue in Green"_s, true, true, SyncTopNotice::Tone::Error, false},
        {"the quota mark", u"Open Road"_s, true, true, SyncTopNotice::Tone::Accent, false},
        {"a quota-blocked row beside its mark", u"Night Train"_s, false, false, {}, true},
    };
    for (const Tap &tap : taps) {
        notice->hideSyncQuotaNotice();
        playback.calls.clear();
        vm->tapTrack(rowOf(tap.title), tap.onMark);
        EXPECT_EQ(notice->shown(), tap.noticeShown) << tap.what;
        if (tap.noticeShown)
            EXPECT_EQ(notice->tone(), tap.tone) << tap.what;
        EXPECT_EQ(!playback.calls.isEmpty(), tap.plays) << tap.what;
    }

    // The quota notice tells the service's reason and when the limits reset.
    vm->tapTrack(rowOf(u"Open Road"_s), true);
    const QString expectedEnd = en->homeLimitsUpdatedAt(SyncTopNotice::formatLocalMinute(before.addSecs(3600)));
    EXPECT_TRUE(notice->text().endsWith(expectedEnd)) << notice->text().toStdString();
    vm->tapTrack(rowOf(u"Blue in Green"_s), true);
    EXPECT_EQ(notice->text(), en->homeTrackUnrecoverableNotice());
}

TEST_F(HomeSyncMarksTest, LoggedOutOnlyALostFileIsMarked)
{
    using enum TrackSyncMark;
    ASSERT_TRUE(marksRead({syncing, syncing, syncing}));
    // Logged out: nothing is awaited any more.
    await(b.container->read(state::authControllerProvider).logout());
    ASSERT_TRUE(marksRead({none, none, none}));
    // A file that no device holds is marked without a login: the digest set alone decides.
    b.sync().markHashesAsUnrecoverable({*trackTitled(b, u"Open Road"_s).contentSha256});
    ASSERT_TRUE(marksRead({none, unrecoverable, none}));
}

} // namespace
} // namespace ondrel::test
