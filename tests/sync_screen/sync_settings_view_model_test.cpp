// The settings screen's rules without a window: the e-mail pattern and the countdown text as
// tables, then the view-model driven against the real ondrel-server with a fake clock (the
// countdown never waits for real time).
#include "sync_screen_helpers.h"

#include "services/settings/service_settings_store.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using ondrel::screens::SyncSettingsViewModel;
using ondrel::servertest::ServerProcess;

namespace ondrel::test {
namespace {

// One address as typed and whether the pattern accepts it.
struct EmailCase
{
    QString email;
    bool valid;
};

class EmailPatternTest : public ::testing::TestWithParam<EmailCase>
{};

TEST_P(EmailPatternTest, Decides)
{
    EXPECT_EQ(SyncSettingsViewModel::isValidEmail(GetParam().email), GetParam().valid)
        << GetParam().email.toStdString();
}

// The rows fit this rule: after trimming, one @ with text before it, and a domain with at least
// one character before and after some dot. So "a@b..c" passes, since "b." may stand before the
// last dot, while "a@.c" and "a@b." each lack one side. Blanks or tabs inside are refused, and
// letters outside ASCII are allowed.
INSTANTIATE_TEST_SUITE_P(Table, EmailPatternTest,
                         ::testing::Values(EmailCase{u"a@b.c"_s, true}, EmailCase{u"  Me@Example.ORG  "_s, true},
                                           EmailCase{u"first.last+tag@mail.example.co.uk"_s, true},
                                           EmailCase{u""_s, false}, EmailCase{u"   "_s, false},
                                           EmailCase{u"a@b"_s, false}, EmailCase{u"@b.c"_s, false},
                                           EmailCase{u"a@.c"_s, false}, EmailCase{u"a@b..c"_s, true},
                                           EmailCase{u"a@b."_s, false}, EmailCase{u"a@@b.c"_s, false},
                                           EmailCase{u"a b@c.d"_s, false}, EmailCase{u"a@b c.d"_s, false},
                                           EmailCase{u"a@b.c@d.e"_s, false}, EmailCase{u"a\t@b.c"_s, false},
                                           EmailCase{u"ünï@cödé.рф"_s, true}));

// A number of seconds and the countdown text expected for it.
struct SecondsCase
{
    int seconds;
    const char *text;
};

class FormatSecondsTest : public ::testing::TestWithParam<SecondsCase>
{};

TEST_P(FormatSecondsTest, Writes)
{
    EXPECT_EQ(SyncSettingsViewModel::formatSeconds(GetParam().seconds), QString::fromLatin1(GetParam().text));
}

// Minutes and seconds are padded to two digits: 75 is 1 * 60 + 15, so "01:15". Minutes do not roll
// over into hours, so 6000 gives "100:00", and a negative value is shown as zero.
INSTANTIATE_TEST_SUITE_P(Table, FormatSecondsTest,
                         ::testing::Values(SecondsCase{0, "00:00"}, SecondsCase{1, "00:01"}, SecondsCase{59, "00:59"},
                                           SecondsCase{60, "01:00"}, SecondsCase{75, "01:15"},
                                           SecondsCase{600, "10:00"}, SecondsCase{6000, "100:00"},
                                           SecondsCase{-5, "00:00"}));

// Units step by 1024. 1023 is still below one KB and stays in bytes without a decimal, while 1536
// / 1024 gives "1.5 KB" with one.
TEST(FormatBytesTest, UsesTheLargestUnitThatKeepsOneOrMore)
{
    EXPECT_EQ(SyncSettingsViewModel::formatBytes(0), u"0 B"_s);
    EXPECT_EQ(SyncSettingsViewModel::formatBytes(1023), u"1023 B"_s);
    EXPECT_EQ(SyncSettingsViewModel::formatBytes(1536), u"1.5 KB"_s);
    // The LL suffix makes the product 64-bit; 5 * 1024 * 1024 * 1024 is 5368709120, which would
    // overflow a 32-bit int.
    EXPECT_EQ(SyncSettingsViewModel::formatBytes(5LL * 1024 * 1024 * 1024), u"5.0 GB"_s);
}

// Each test gets a fresh server process. The devices are locals of the test bodies, so they are
// gone before the server member is destroyed.
class SyncSettingsViewModelTest : public ::testing::Test
{
protected:
    ServerProcess server;
};

// Logged out: the consent gates the button, a code request opens the code step and starts the
// 60-second countdown, which ticks on the injected clock and ends the timer at zero.
TEST_F(SyncSettingsViewModelTest, CodeStepAndItsCountdownFollowTheAddressAndTheClock)
{
    ScreenDevice device(server);
    device.started();
    auto vm = device.viewModel();

    // Capitals and a trailing blank are typed on purpose: they must not make the address invalid.
    vm->setEmail(u"Listener@Example.com "_s);
    EXPECT_FALSE(vm->emailInvalid());
    EXPECT_FALSE(vm->canSendCode()) << "the consent box is unticked";
    await(vm->requestCodeAsync()); // does nothing without the consent
    // An empty mailbox shows that no code was sent, which the view-model's own state could not
    // prove.
    EXPECT_FALSE(server.latestMailboxCode(kAccount.toStdString()).has_value());

    vm->setAgreementAccepted(true);
    EXPECT_TRUE(vm->canSendCode());
    // Started without awaiting, so the busy state between click and answer can be seen; awaiting
    // the async form would return only after it had ended.
    vm->requestCode();
    EXPECT_TRUE(vm->busy()) << "busy from the click until the answer";
    EXPECT_FALSE(vm->canSendCode());
    ASSERT_TRUE(waitUntil([&] { return !vm->busy(); }));
    EXPECT_TRUE(vm->codeRequested());
    EXPECT_TRUE(vm->showOtpField());
    EXPECT_EQ(vm->statusMessage(), SyncSettingsViewModel::LocalMessageKey::authCodeRequested);
    EXPECT_EQ(vm->otpCooldownSeconds(), 60);
    EXPECT_EQ(vm->countdownText(), u"01:00"_s);
    EXPECT_TRUE(vm->timerRunning());

    // The countdown follows the clock exactly: 60 - 1 leaves 59, and 58 more leaves 1. Stopping
    // one second before the end lets the cancel below be tested while the cooldown still runs.
    device.clock.advance(1s);
    EXPECT_EQ(vm->countdownText(), u"00:59"_s);
    device.clock.advance(58s);
    EXPECT_EQ(vm->countdownText(), u"00:01"_s);

    // Cancel: the e-mail step with the same countdown beside a disabled button.
    vm->cancelCodeVerification();
    EXPECT_FALSE(vm->showOtpField());
    // Cancelling closes only the code step. The remaining second still counts, so it cannot be
    // used to ask for a new code early.
    EXPECT_EQ(vm->otpCooldownSeconds(), 1);
    EXPECT_FALSE(vm->canSendCode());
    device.clock.advance(1s);
    EXPECT_EQ(vm->otpCooldownSeconds(), 0);
    EXPECT_FALSE(vm->timerRunning()) << "the countdown timer is dropped at zero";
    EXPECT_TRUE(vm->canSendCode());
}

TEST_F(SyncSettingsViewModelTest, AnotherAddressLeavesTheCodeStepAndComingBackDoesNotReopenIt)
{
    ScreenDevice device(server);
    device.started();
    auto vm = device.viewModel();
    vm->setEmail(kAccount);
    vm->setAgreementAccepted(true);
    await(vm->requestCodeAsync());
    ASSERT_TRUE(vm->showOtpField());

    // The code step and the cooldown are tied to the address they were requested for, so another
    // address starts with neither.
    vm->setEmail(u"other@example.com"_s);
    EXPECT_FALSE(vm->codeRequested());
    EXPECT_EQ(vm->otpCooldownSeconds(), 0) << "the cooldown belongs to the address";
    vm->setEmail(kAccount);
    EXPECT_FALSE(vm->codeRequested());
    EXPECT_FALSE(vm->showOtpField());
    // The clock has not moved, so the first address still has its full cooldown, although its code
    // step stays closed in this view-model.
    EXPECT_EQ(vm->otpCooldownSeconds(), 60);

    // A new screen opened while the code is pending shows the code step again.
    auto reopened = device.viewModel();
    // The address and the pending code outlive a single view-model and are picked up by a new one.
    // The consent is not: it has to be given again on each opening.
    EXPECT_EQ(reopened->email(), kAccount);
    EXPECT_TRUE(reopened->showOtpField());
    EXPECT_FALSE(reopened->agreementAccepted());
}

TEST_F(SyncSettingsViewModelTest, VerifyNeedsSixCharactersAndThenLogsIn)
{
    ScreenDevice device(server);
    device.started();
    auto vm = device.viewModel();
    vm->setEmail(kAccount);
    vm->setAgreementAccepted(true);
    await(vm->requestCodeAsync());
    const auto code = server.latestMailboxCode(kAccount.toStdString());
    ASSERT_TRUE(code);

    // Five of the six characters, so the length rule is what stops the request; the characters
    // themselves are right.
    vm->setCode(QString::fromStdString(*code).left(5));
    vm->verifyCode();
    // The call is not awaited, so a request that had been started would still show as busy here.
    EXPECT_FALSE(vm->busy()) << "a 5-character code does nothing";
    EXPECT_FALSE(vm->loggedIn());

    // The blanks make the text eight characters long; it has to be trimmed before the length is
    // checked and the code is sent.
    vm->setCode(u" "_s + QString::fromStdString(*code) + u" "_s);
    await(vm->verifyCodeAsync());
    EXPECT_TRUE(vm->loggedIn());
    EXPECT_FALSE(vm->busy());
    EXPECT_EQ(vm->statusMessage(), SyncSettingsViewModel::LocalMessageKey::authLoggedIn);
    EXPECT_EQ(vm->accountEmail(), kAccount);
    EXPECT_EQ(vm->e2eeStatusKey(), u"e2eeOff"_s) << "the context was fetched: locked";

    await(vm->logoutAsync());
    EXPECT_FALSE(vm->loggedIn());
    // Logging out also drops the earlier code request, so the screen goes back to the e-mail step
    // and not to a code field for a used code.
    EXPECT_FALSE(vm->codeRequested());
    EXPECT_EQ(vm->statusMessage(), SyncSettingsViewModel::LocalMessageKey::authLoggedOut);
}

// A refused request shows the failure's text form; a screen closed while a request runs is
// left alone when the answer arrives.
TEST_F(SyncSettingsViewModelTest, FailuresAreShownAndAClosedScreenIsNotTouched)
{
    ScreenDevice device(server);
    device.started();
    auto vm = device.viewModel();
    vm->setEmail(kAccount);
    vm->setAgreementAccepted(true);
    await(vm->requestCodeAsync());
    const auto code = server.latestMailboxCode(kAccount.toStdString());
    ASSERT_TRUE(code);
    QString wrong = QString::fromStdString(*code);
    // Changes the last of the six characters to a digit that surely differs: a code ending in 0
    // ends in 1, and one with any other ending ends in 0. The length stays right, so the refusal
    // comes from the server and not from the length rule.
    wrong[5] = wrong[5] == u'0' ? u'1' : u'0';
    vm->setCode(wrong);
    await(vm->verifyCodeAsync());
    EXPECT_FALSE(vm->loggedIn());
    // The text begins with the status in brackets; only its first digit is checked, so any 4xx
    // answer fits.
    EXPECT_TRUE(vm->statusText().startsWith(u"[4"_s)) << vm->statusText().toStdString();
    EXPECT_FALSE(vm->statusMessage().has_value()) << "a free text clears the key";

    // Taken from the device because it is still needed after the view-model is gone.
    state::AuthController &auth = device.auth();
    vm->requestCode(); // refused at once by the cooldown: the answer comes without a request
    ASSERT_TRUE(waitUntil([&] { return !vm->busy(); }));
    EXPECT_TRUE(vm->statusText().startsWith(u"[429] "_s)) << vm->statusText().toStdString();

    // The device and the server keep separate clocks. Both have to pass the 60-second cooldown, or
    // one of them would refuse the next request.
    device.clock.advance(61s);
    server.advance(61s);
    vm->requestCode();
    // Makes sure the request is really under way; otherwise closing the screen below would test
    // nothing.
    ASSERT_TRUE(vm->busy());
    // A copy of the old time. When the controller's value differs from it, the answer has arrived,
    // although no view-model is left to report it.
    const auto requestedBefore = auth.state().otpRequestedAt;
    vm.reset(); // the screen closes while the request runs
    ASSERT_TRUE(waitUntil([&] { return auth.state().otpRequestedAt != requestedBefore; }));
}

// The vault list, creating (and linking at once), deleting the linked one, and the automatic
// unlink of a vault deleted elsewhere.
TEST_F(SyncSettingsViewModelTest, VaultsAreCreatedLinkedDeletedAndAVanishedOneIsUnlinked)
{
    ScreenDevice device(server);
    device.start(server, kAccount, kMasterPassword);
    auto vm = device.viewModel();
    // Before the first load the list is empty too, so the wait asks for hasLoaded; without it the
    // check for an empty list could pass too early.
    ASSERT_TRUE(waitUntil([&] { return device.vaults().state().hasLoaded && !vm->vaultsLoading(); }));
    EXPECT_TRUE(vm->vaults().isEmpty());
    EXPECT_FALSE(vm->linked());

    await(vm->createVaultAsync(u"Home"_s));
    EXPECT_FALSE(vm->creatingVault());
    ASSERT_TRUE(vm->linked()) << "an unlinked storage is linked to the new vault at once";
    ASSERT_TRUE(device.settled());
    // The link is set before the vault's name is known: the name comes from the list, so the test
    // waits until the linked id is found there.
    ASSERT_TRUE(waitUntil([&] { return vm->linkedVaultFound(); }));
    EXPECT_EQ(vm->linkedVaultName(), u"Home"_s);

    await(vm->createVaultAsync(u"Second"_s));
    ASSERT_TRUE(waitUntil([&] { return vm->vaults().size() == 2; }));
    EXPECT_EQ(vm->linkedVaultName(), u"Home"_s) << "a linked storage stays with its vault";

    await(vm->deleteVaultAsync(vm->linkedVaultId()));
    EXPECT_FALSE(vm->linked()) << "deleting the linked vault unlinks the storage";
    EXPECT_EQ(vm->vaults().size(), 1);

    // The rows are given to QML as maps, so the id is read by key. Only "Second" is left at this
    // point.
    const QString second = vm->vaults().first().toMap().value(u"id"_s).toString();
    await(vm->linkVaultAsync(second));
    ASSERT_TRUE(device.settled());
    ASSERT_TRUE(vm->linked());
    // Another device deletes it; the next list without it unlinks once, after the frame.
    await(device.container->read(state::vaultRepositoryProvider).deleteVault(second));
    // The deletion went straight to the repository, past the vaults controller, so the list learns
    // of it only through this refresh.
    await(device.vaults().refresh());
    // Waits for the end of the unlink as well as for the cleared link, so nothing is still running
    // when the stored link is checked.
    ASSERT_TRUE(waitUntil([&] { return !vm->linked() && !vm->autoUnlinkRunning(); }));
    EXPECT_FALSE(device.storage().linkedVaultId.has_value());
}

// A wrong master password on a device without a remembered one is refused before the sync
// round uses it: the vault's events must open.
TEST_F(SyncSettingsViewModelTest, AMasterPasswordThatOpensNothingInTheLinkedVaultIsRefused)
{
    // The first device uploads a track so that the vault holds encrypted events; in an empty vault
    // there would be nothing to try a password on.
    SyncDevice a(server);
    const services::VaultInfo vault =
        uploadFromFirstDevice(a, server, {{u"Blue.mp3"_s, u"Blue in Green"_s, u"Bill Evans"_s}});

    // The second device logs in to the same account, so the server is moved past the cooldown left
    // by the first device's code request.
    server.advance(61s);
    ScreenDevice b(server);
    b.logIn(server, kAccount);
    selectFolderWithoutSync(b);
    // The link has to exist before the password is entered, since the password is tried on the
    // events of the linked vault.
    await(b.storages().linkStorageToVault(b.storage().id, vault.id));
    auto vm = b.viewModel();
    ASSERT_TRUE(waitUntil([&] { return vm->e2eeStatusKey() == u"e2eeOff"_s; }));

    vm->setPassword(u"not the password"_s);
    await(vm->setPasswordAsync());
    EXPECT_EQ(vm->statusMessage(), SyncSettingsViewModel::LocalMessageKey::syncPasswordOpensNothing);
    // A refused password leaves nothing behind: encryption stays locked and the password is not
    // remembered, so a second try starts from the same state.
    EXPECT_FALSE(b.e2ee().isUnlocked());
    EXPECT_FALSE(b.e2ee().state().hasStoredPassword);

    vm->setPassword(kMasterPassword);
    await(vm->setPasswordAsync());
    EXPECT_EQ(vm->statusMessage(), SyncSettingsViewModel::LocalMessageKey::syncPasswordSaved);
    // The typed password is cleared from the field once it has been accepted.
    EXPECT_TRUE(vm->password().isEmpty());
    EXPECT_TRUE(vm->e2eeUnlocked());
}

TEST_F(SyncSettingsViewModelTest, AFailureMetAtTheOldServiceAddressIsGoneOnceAnotherIsSaved)
{
    // A saved login whose refresh cannot reach the service: its error is shown on the e-mail step.
    ScreenDevice device(server);
    // The saved login is written and the server stopped before the device starts, because the
    // refresh that has to fail is set off by the start.
    await(device.secure.write(u"sync.email"_s, kAccount));
    await(device.secure.write(u"sync.refresh_token"_s, u"a-saved-refresh-token"_s));
    server.stop();
    device.started();
    auto vm = device.viewModel();
    ASSERT_TRUE(waitUntil([&] { return !vm->authError().isEmpty(); })) << "the refresh failure is shown";

    vm->setServiceAddress(u"https://music.example.org"_s);
    vm->saveServiceAddress();
    EXPECT_EQ(vm->statusMessage(), SyncSettingsViewModel::LocalMessageKey::syncServiceAddressSaved);
    // Checked right after the save without any waiting: the old error is dropped by the save
    // itself, not by a successful answer from the new address.
    EXPECT_TRUE(vm->authError().isEmpty());
    server.start();
}

TEST_F(SyncSettingsViewModelTest, TheServiceAddressIsSavedForTheNextLoginAndLegalPagesOpen)
{
    ScreenDevice device(server);
    device.started();
    auto vm = device.viewModel();
    EXPECT_EQ(vm->serviceAddress(), QString::fromStdString(server.baseUrl()));
    EXPECT_FALSE(vm->serviceAddressEdited());

    vm->setServiceAddress(u"http://music.example.org"_s);
    vm->saveServiceAddress();
    EXPECT_FALSE(vm->statusText().isEmpty()) << "plain http is refused for another computer";
    // A refused address must not be half applied: the client still talks to the server it had
    // before.
    EXPECT_EQ(device.container->read(state::syncApiClientProvider).baseUrl(),
              QUrl(QString::fromStdString(server.baseUrl())));

    vm->setServiceAddress(u"https://music.example.org"_s);
    vm->saveServiceAddress();
    EXPECT_EQ(vm->statusMessage(), SyncSettingsViewModel::LocalMessageKey::syncServiceAddressSaved);
    EXPECT_EQ(device.container->read(state::syncApiClientProvider).baseUrl(), QUrl(u"https://music.example.org"_s));
    // A new store over the same folder reads the file back, which shows that the address was
    // written to disk and not only handed to the client.
    services::ServiceSettingsStore store(device.container->read(state::settingsFolderProvider));
    EXPECT_EQ(store.load().baseUrl, u"https://music.example.org"_s);

    // Makes the launcher report a failure. It still records the link, so both the opened page and
    // the message shown to the user can be checked.
    device.launcher->answer = false;
    await(vm->openLegalLinkAsync(u"/privacy.html"_s));
    ASSERT_EQ(device.launcher->opened.size(), 1);
    EXPECT_EQ(device.launcher->opened.first().path(), u"/privacy.html"_s);
    EXPECT_EQ(vm->statusMessage(), SyncSettingsViewModel::LocalMessageKey::couldNotOpenBrowser);
}

} // namespace
} // namespace ondrel::test
