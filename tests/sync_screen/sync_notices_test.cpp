// The sync texts of the home screen without a window: the one top notice with its 4 s timer on a
// fake clock, the quota notice's text, and the drawer's account line with a running attempt's
// progress, as tables in English (and Hindi where the language matters).
#include "app/app_test_helpers.h"
#include "components/sync_top_notice.h"
#include "l10n/app_localizations.h"
#include "platform/fake_clock.h"
#include "screens/home/account_entry_view_model.h"
#include "state/auth_state.h"
#include "state/locale_controller.h"
#include "state/sync/sync_state.h"
#include "support/wait.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using ondrel::components::SyncTopNotice;
using ondrel::screens::AccountEntryViewModel;

namespace ondrel::test {
namespace {

// Built in local time because the notice writes its moments in local time, so the expected digits
// hold in whatever zone the tests run.
QDateTime localMoment(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime);
}

// One row of the table. The two optionals vary independently, which lets a missing message be told
// apart from a blank one.
struct QuotaTextCase
{
    const char *what;
    std::optional<QString> errorMessage;
    std::optional<QDateTime> nextRetryAt;
    QString expected;
};

class QuotaNoticeTextTest : public ::testing::TestWithParam<QuotaTextCase>
{};

// Feeds a hand-made state straight to the static text function, so no notice, overlay, clock or
// container takes part.
TEST_P(QuotaNoticeTextTest, Reads)
{
    const QuotaTextCase &c = GetParam();
    state::SyncState sync;
    sync.status = state::SyncStatus::quotaExceeded;
    sync.errorMessage = c.errorMessage;
    sync.nextRetryAt = c.nextRetryAt;
    EXPECT_EQ(SyncTopNotice::quotaBlockedText(*l10n::makeAppLocalizationsEn(), sync), c.expected) << c.what;
}

// The rows cover message and time, either one alone, and neither. Both parts are joined by a line
// break. The message is trimmed first, so three spaces count as no message and give the same
// fallback as nothing known. The year is padded to four digits: 987 reads 0987.
INSTANTIATE_TEST_SUITE_P(
    Table, QuotaNoticeTextTest,
    ::testing::Values(QuotaTextCase{"the reset time alone", std::nullopt, localMoment(2025, 3, 5, 7, 4),
                                    u"Limits will be updated: 2025-03-05 07:04"_s},
                      QuotaTextCase{"the message trimmed, then the reset time", u"  Daily download limit reached \n"_s,
                                    localMoment(2025, 12, 31, 23, 59),
                                    u"Daily download limit reached\nLimits will be updated: 2025-12-31 23:59"_s},
                      QuotaTextCase{"the message alone", u"Daily upload limit reached"_s, std::nullopt,
                                    u"Daily upload limit reached"_s},
                      QuotaTextCase{"a blank message and no time", u"   "_s, std::nullopt, u"Sync limits exceeded."_s},
                      QuotaTextCase{"nothing known", std::nullopt, std::nullopt, u"Sync limits exceeded."_s},
                      QuotaTextCase{"an early hour and a four-digit year", std::nullopt, localMoment(987, 1, 2, 0, 5),
                                    u"Limits will be updated: 0987-01-02 00:05"_s}));

TEST(QuotaNoticeTextTest, AMomentGivenInUtcIsWrittenInLocalTime)
{
    // Turning the moment into UTC keeps the instant and changes only how it is expressed, so the
    // formatter has to convert it back to reach 07:04.
    const QDateTime local = localMoment(2025, 3, 5, 7, 4);
    EXPECT_EQ(SyncTopNotice::formatLocalMinute(local.toUTC()), u"2025-03-05 07:04"_s);
}

// Runs the real notice from a test container on a fake clock, so its four seconds pass only when a
// test advances the clock.
class SyncTopNoticeTest : public ::testing::Test
{
protected:
    SyncTopNoticeTest()
    {
        // Must come before the notice is read from the container, so that its hide timer runs on
        // the fake clock.
        app.container->overrideWithValue<platform::Clock>(state::clockProvider, clock);
        notice = &app.container->read(components::syncTopNoticeProvider);
        // Stands in for the window's layer; with no overlay attached, a show call leaves the
        // notice hidden.
        notice->attachOverlay();
        state::LocaleController &locale = app.container->read(state::localeControllerProvider);
        // Waiting here keeps that read from overlapping a later setLanguage. It is an EXPECT
        // because gtest's ASSERT macros cannot be used in a constructor.
        EXPECT_TRUE(waitUntil([&] { return locale.isLoaded(); })); // its file is read on a worker
    }

    // Returns only once the change has completed, so a notice shown next takes its text from the
    // new language.
    void setLanguage(const QString &code)
    {
        await(app.container->read(state::localeControllerProvider).setLocaleCode(code));
    }

    // Members are destroyed in reverse order of declaration, so this has to stay above the app.
    platform::FakeClock clock; // outlives the container and the notice's timer
    TestApp app;
    // Not owned here: it refers to the container's object and must not be used after the app is
    // gone.
    SyncTopNotice *notice = nullptr;
};

// Two marks tapped in quick succession: only the second notice is left, and it stays its full
// 4 s from its own start.
TEST_F(SyncTopNoticeTest, ASecondNoticeReplacesTheFirstAndStaysFourSeconds)
{
    ASSERT_NO_FATAL_FAILURE(setLanguage(u"en"_s));
    QSignalSpy changes(notice, &SyncTopNotice::changed);
    notice->showTrackUnrecoverableSnackBar();
    EXPECT_TRUE(notice->shown());
    EXPECT_EQ(notice->tone(), SyncTopNotice::Tone::Error);
    EXPECT_EQ(notice->text(), l10n::makeAppLocalizationsEn()->homeTrackUnrecoverableNotice());
    const int firstSerial = notice->serial();

    // Leaves the first notice one second of its four, so a timer that survived the replacement
    // would fire during the next wait.
    clock.advance(3s);
    state::SyncState sync;
    // With neither message nor retry time set, the notice falls back to its general sentence.
    sync.status = state::SyncStatus::quotaExceeded;
    notice->showSyncQuotaBlockedSnackBar(sync);
    EXPECT_EQ(notice->tone(), SyncTopNotice::Tone::Accent);
    EXPECT_EQ(notice->text(), u"Sync limits exceeded."_s);
    EXPECT_GT(notice->serial(), firstSerial) << "the new notice slides in anew";

    // Now 6.999 s after the first notice and 3.999 s after the second; the first one's own end, at
    // 4 s, has long passed.
    clock.advance(3999ms);
    EXPECT_TRUE(notice->shown()) << "the first notice's timer no longer runs";
    // Completes exactly 4 s for the second notice, which is the moment it must go.
    clock.advance(1ms);
    EXPECT_FALSE(notice->shown());
    EXPECT_TRUE(notice->text().isEmpty());
    EXPECT_FALSE(notice->hideTimerRunning());
    // Counts every timer on the shared fake clock, not just the notice's, so anything else in the
    // container that kept one running would also fail this.
    EXPECT_EQ(clock.activeTimerCount(), 0);
}

TEST_F(SyncTopNoticeTest, ATapHidesItAndCancelsItsTimer)
{
    ASSERT_NO_FATAL_FAILURE(setLanguage(u"en"_s));
    notice->showTrackUnrecoverableSnackBar();
    ASSERT_TRUE(notice->hideTimerRunning());
    // Despite its name, this also hides the unrecoverable-file notice, since both kinds share the
    // one notice.
    notice->hideSyncQuotaNotice();
    EXPECT_FALSE(notice->shown());
    EXPECT_FALSE(notice->hideTimerRunning());
    // Hiding again changes nothing.
    QSignalSpy changes(notice, &SyncTopNotice::changed);
    notice->hideSyncQuotaNotice();
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(SyncTopNoticeTest, WithoutAWindowLayerToDrawOnNothingIsShown)
{
    // Undoes the constructor's attach. A show call must then start no timer either, and the same
    // call works again once a layer is back.
    notice->detachOverlay();
    notice->showTrackUnrecoverableSnackBar();
    EXPECT_FALSE(notice->shown());
    EXPECT_FALSE(notice->hideTimerRunning());
    notice->attachOverlay();
    notice->showTrackUnrecoverableSnackBar();
    EXPECT_TRUE(notice->shown());
    // Detached while the notice is open, which has to close it at once without waiting for the
    // timer.
    notice->detachOverlay();
    EXPECT_FALSE(notice->shown()) << "the layer that drew it went away";
}

TEST_F(SyncTopNoticeTest, TheTextIsInTheLanguageShownWhenItOpens)
{
    ASSERT_NO_FATAL_FAILURE(setLanguage(u"hi"_s));
    state::SyncState sync;
    sync.status = state::SyncStatus::quotaExceeded;
    // No message is set, so the whole text is the reset line: translated words around a date that
    // keeps the same digits and order as in English.
    sync.nextRetryAt = localMoment(2025, 3, 5, 7, 4);
    notice->showSyncQuotaBlockedSnackBar(sync);
    EXPECT_EQ(notice->text(), l10n::makeAppLocalizationsHi()->homeLimitsUpdatedAt(u"2025-03-05 07:04"_s));
}

// ---- The drawer's account line ----

state::AuthState authOf(state::AuthStatus status, std::optional<QString> email = std::nullopt)
{
    state::AuthState auth;
    auth.status = status;
    auth.email = std::move(email);
    return auth;
}

// Login state and sync status are separate inputs, because the line joins a part from each with a
// bullet.
struct AccountLineCase
{
    const char *what;
    state::AuthState auth;
    state::SyncStatus status;
    QString expected;
};

class AccountLineTest : public ::testing::TestWithParam<AccountLineCase>
{};

TEST_P(AccountLineTest, Reads)
{
    const AccountLineCase &c = GetParam();
    EXPECT_EQ(AccountEntryViewModel::subtitleText(*l10n::makeAppLocalizationsEn(), c.auth, c.status), c.expected)
        << c.what;
}

// The address appears only when logged in: while the login is still loading, a known address is
// ignored and the line reads "Log in". Logged in without an address gives "Logged in".
INSTANTIATE_TEST_SUITE_P(
    Table, AccountLineTest,
    ::testing::Values(
        AccountLineCase{"logged out", authOf(state::AuthStatus::loggedOut), state::SyncStatus::disabled,
                        u"Log in • Disabled"_s},
        AccountLineCase{"the login still being read", authOf(state::AuthStatus::loading, u"a@b.c"_s),
                        state::SyncStatus::disabled, u"Log in • Disabled"_s},
        AccountLineCase{"logged in, syncing", authOf(state::AuthStatus::loggedIn, u"listener@example.com"_s),
                        state::SyncStatus::syncing, u"listener@example.com • Syncing"_s},
        AccountLineCase{"logged in, up to date", authOf(state::AuthStatus::loggedIn, u"listener@example.com"_s),
                        state::SyncStatus::upToDate, u"listener@example.com • Up to date"_s},
        AccountLineCase{"logged in, limits used up", authOf(state::AuthStatus::loggedIn, u"listener@example.com"_s),
                        state::SyncStatus::quotaExceeded, u"listener@example.com • Sync limits exhausted"_s},
        AccountLineCase{"logged in without a known address", authOf(state::AuthStatus::loggedIn),
                        state::SyncStatus::error, u"Logged in • Error"_s}));

TEST(AccountProgressLineTest, ShowsARunningAttemptThatKnowsOfFiles)
{
    const auto en = l10n::makeAppLocalizationsEn();
    // A default progress is not running and has zero totals. The line needs both a running attempt
    // and at least one file to move.
    state::SyncProgress progress;
    EXPECT_TRUE(AccountEntryViewModel::progressLine(*en, progress).isEmpty()) << "no attempt";
    progress.running = true;
    EXPECT_TRUE(AccountEntryViewModel::progressLine(*en, progress).isEmpty()) << "nothing known to move yet";
    progress.filesUp = 3;
    progress.filesUpTotal = 120;
    // 1536 bytes / 1024 = 1.5 KB, written with a non-breaking space before the unit. Downloads get
    // only a total below, so their counts stay at zero.
    progress.bytesUp = 1536;
    progress.filesDownTotal = 2;
    EXPECT_EQ(AccountEntryViewModel::progressLine(*en, progress),
              u"Uploaded 3 of 120 files (1.5\u00a0KB) · Downloaded 0 of 2 files (0\u00a0B)"_s);
    // The totals stay filled in, which shows that the end of the attempt alone empties the line.
    progress.running = false;
    EXPECT_TRUE(AccountEntryViewModel::progressLine(*en, progress).isEmpty()) << "the attempt ended";
}

} // namespace
} // namespace ondrel::test
