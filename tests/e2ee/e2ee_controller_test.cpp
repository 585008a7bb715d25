/*
 * Drives the end-to-end encryption controller against a scripted service, an in-memory secure
 * store and a clock moved by hand. A test scripts the service's answers, calls start(), waits with
 * settle() until the controller has left its loading phase, then acts and compares the state, the
 * status history, the stored entries and the request counts. Answers have to be scripted before
 * the call that triggers the fetch. A second start() in the same test plays a restart: the status
 * history begins anew while the secure store keeps its entries, which is how remembered passwords
 * and their probes are tested.
 */
#include "e2ee_fixture_helpers.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>

using namespace ondrel;
using state::E2eeStatus;

namespace {

using E2eeControllerTest = test::E2eeFixture;

TEST_F(E2eeControllerTest, ALoggedInStartFetchesTheContextAndWaitsLockedForAPassword)
{
    start();
    // Read before settle(), so the loading status has to be entered by the start itself and not
    // later from the event loop.
    EXPECT_EQ(history.front(), E2eeStatus::loadingContext);
    ASSERT_TRUE(settle());
    const state::E2eeState &s = e2ee->state();
    EXPECT_EQ(s.status, E2eeStatus::locked);
    EXPECT_EQ(s.saltBase64, QString::fromLatin1(test::kSaltA));
    EXPECT_FALSE(s.hasStoredPassword);
    EXPECT_EQ(s.errorMessage, std::nullopt);
    EXPECT_FALSE(e2ee->isUnlocked());
    // The context is fetched with the account's bearer token.
    const auto requests = service.requests();
    // The request log was copied into a local, so this iterator stays valid while it is checked.
    // The assertion after the search keeps a missing request from being dereferenced as the end
    // iterator.
    const auto context =
        std::find_if(requests.begin(), requests.end(), [](const auto &r) { return r.path == "/v1/crypto/context"; });
    ASSERT_NE(context, requests.end());
    EXPECT_EQ(context->header("Authorization"), "Bearer access-1");
}

TEST_F(E2eeControllerTest, ALoggedOutStartStaysDisabledWithoutARequest)
{
    start(QString(), false);
    EXPECT_EQ(e2ee->state(), state::E2eeState{});
    // Even an explicit refresh must leave the initial state untouched without a login. The request
    // count at the end confirms that it did not reach the service.
    test::await(e2ee->refreshContext(true));
    EXPECT_EQ(e2ee->state(), state::E2eeState{});
    // Without a login an unlock just answers false. It sets no error, unlike a blank password
    // given while logged in, which puts the controller into the error status.
    EXPECT_FALSE(test::await(e2ee->unlockWithPassword(QStringLiteral("secret"))));
    EXPECT_EQ(e2ee->state(), state::E2eeState{});
    EXPECT_EQ(service.count("GET", "/v1/crypto/context"), 0);
}

// One bad answer to the context request and the error text it must produce. The name becomes part
// of the test's name, so it has to be unique within the suite and made of letters, digits or
// underscores.
struct ContextFailure
{
    const char *name;
    int status;
    const char *body;
    const char *message;
};

// Parameterized tests need a suite class of their own: googletest does not let TEST_P share a
// suite with the TEST_F tests that use the plain fixture alias.
class ContextFailures : public test::E2eeFixture, public ::testing::WithParamInterface<ContextFailure>
{};

TEST_P(ContextFailures, BecomeAnErrorAndAreFetchedAgainNextTime)
{
    service.answer("GET", "/v1/crypto/context", GetParam().status, GetParam().body);
    start();
    ASSERT_TRUE(settle());
    EXPECT_EQ(e2ee->state().status, E2eeStatus::error);
    EXPECT_EQ(e2ee->state().errorMessage, QString::fromUtf8(GetParam().message));
    EXPECT_EQ(e2ee->state().saltBase64, std::nullopt);

    // No salt was kept: the next readiness check fetches again.
    service.answer("GET", "/v1/crypto/context", 200, std::string(R"({"user_salt":")") + test::kSaltA + "\"}");
    // The fetch now succeeds but the answer is still false, because a salt without a password
    // leaves the controller locked. The count of 2 below is the failed fetch of the start plus
    // this one. The salt is accepted here under "user_salt"; other tests send it as "salt", at the
    // top level or inside "context".
    EXPECT_FALSE(test::await(e2ee->ensureReadyForSync()));
    EXPECT_EQ(e2ee->state().status, E2eeStatus::locked);
    EXPECT_EQ(e2ee->state().errorMessage, std::nullopt);
    EXPECT_EQ(service.count("GET", "/v1/crypto/context"), 2);
}

// The number in brackets is not simply the HTTP status. An answer of 200 whose salt is absent or
// malformed is reported as [500] with a fixed text, while a real 503 keeps its own number and
// takes its text from the "error" field of the body.
INSTANTIATE_TEST_SUITE_P(
    Answers, ContextFailures,
    ::testing::Values(ContextFailure{"NoSalt", 200, R"({"other":1})",
                                     "Failed to load crypto context: [500] Crypto context is missing salt."},
                      ContextFailure{"BadSalt", 200, R"({"salt":"***"})",
                                     "Failed to load crypto context: [500] Crypto context salt has invalid format."},
                      ContextFailure{"ServerError", 503, R"({"error":"Service paused"})",
                                     "Failed to load crypto context: [503] Service paused"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(E2eeControllerTest, AnExpiredLoginThatCannotBeRefreshedDisablesEncryption)
{
    start();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(unlock(QStringLiteral("secret")));
    // The access token runs out and the service refuses to refresh it for now.
    service.answer("POST", "/v1/auth/refresh", 503, R"({"error":"busy"})");
    // Moves the clock past the token's lifetime, so the next call needing a token must try the
    // refresh that was just scripted to fail.
    clock.advance(std::chrono::hours(2));
    const int fetches = service.count("GET", "/v1/crypto/context");
    test::await(e2ee->refreshContext(true));
    // The last entry is the disabled state, so the one before it shows that the refresh did begin
    // loading. The unchanged request count shows that it gave up at the token, before asking for
    // the context.
    EXPECT_EQ(history.at(history.size() - 2), E2eeStatus::loadingContext);
    EXPECT_EQ(e2ee->state(), state::E2eeState{});
    EXPECT_FALSE(e2ee->isUnlocked());
    EXPECT_EQ(service.count("GET", "/v1/crypto/context"), fetches);
}

TEST_F(E2eeControllerTest, EmptyOrBlankPasswordsAreRefusedWithoutDerivation)
{
    start();
    ASSERT_TRUE(settle());
    for (const char *password : {"", "   ", "\t\n"}) {
        // The task is kept instead of awaited at once. It runs up to its first suspension inside
        // this call, so the error can be seen before the event loop gets a turn.
        auto unlocking = e2ee->unlockWithPassword(QString::fromLatin1(password));
        // Refused before anything is awaited: no derivation ran.
        EXPECT_EQ(e2ee->state().status, E2eeStatus::error);
        EXPECT_EQ(e2ee->state().errorMessage, QStringLiteral("Master password is required."));
        EXPECT_FALSE(test::await(std::move(unlocking)));
    }
    EXPECT_TRUE(storedE2ee().isEmpty());
}

TEST_F(E2eeControllerTest, AFirstUnlockRemembersThePasswordWithAProbeAndTheNextStartUnlocksByItself)
{
    start();
    ASSERT_TRUE(settle());
    // The blanks around the password are deliberate: the stored entry below must be the trimmed
    // "correct horse", which then also unlocks when typed without them.
    ASSERT_TRUE(unlock(QStringLiteral("  correct horse  ")));
    EXPECT_EQ(e2ee->state().status, E2eeStatus::unlocked);
    EXPECT_TRUE(e2ee->state().hasStoredPassword);
    EXPECT_TRUE(e2ee->isUnlocked());
    const QMap<QString, QString> stored = storedE2ee();
    EXPECT_EQ(stored.value(QStringLiteral("e2ee.email")), QStringLiteral("alice@example.com"));
    EXPECT_EQ(stored.value(QStringLiteral("e2ee.master_password")), QStringLiteral("correct horse"));
    // The probe entries are stored as Base64 text, so the sizes are checked on the decoded bytes.
    EXPECT_EQ(QByteArray::fromBase64(stored.value(QStringLiteral("e2ee.probe_nonce_b64")).toLatin1()).size(), 12);
    EXPECT_EQ(QByteArray::fromBase64(stored.value(QStringLiteral("e2ee.probe_ciphertext_b64")).toLatin1()).size(), 31);

    start();
    // The wait names the unlocked status because a start with a remembered password passes through
    // locked on its way, as the history below shows. Stopping at locked would check too early.
    ASSERT_TRUE(settle(E2eeStatus::unlocked));
    EXPECT_EQ(history, (std::vector<E2eeStatus>{E2eeStatus::loadingContext, E2eeStatus::locked, E2eeStatus::unlocked}));
    EXPECT_TRUE(e2ee->state().hasStoredPassword);
    EXPECT_EQ(storedE2ee(), stored); // the stored probe is kept

    // A wrong typed password is checked against the stored probe; the stored one still works.
    EXPECT_FALSE(unlock(QStringLiteral("wrong horse")));
    // The start had already unlocked the controller. A wrong password therefore does more than
    // fail: it also takes away the keys in use, yet leaves the stored entries as they were.
    EXPECT_EQ(e2ee->state().status, E2eeStatus::error);
    EXPECT_EQ(e2ee->state().errorMessage, QStringLiteral("Wrong master password."));
    EXPECT_FALSE(e2ee->isUnlocked());
    EXPECT_EQ(storedE2ee(), stored);
    EXPECT_TRUE(unlock(QStringLiteral("correct horse")));
    EXPECT_EQ(storedE2ee(), stored);
}

TEST_F(E2eeControllerTest, ARememberedPasswordThatNoLongerOpensItsProbeIsForgottenOnce)
{
    start();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(unlock(QStringLiteral("first")));
    // Replaces just the password entry. The probe was made with "first", so the next start finds a
    // password and a probe that do not match.
    test::await(secrets().write(QStringLiteral("e2ee.master_password"), QStringLiteral("changed elsewhere")));

    start();
    // Waiting for locked alone could stop too early, since a start reaches locked without a
    // message before it tries the remembered password. The message marks the end of that attempt.
    ASSERT_TRUE(test::waitUntil(
        [&] { return e2ee->state().status == E2eeStatus::locked && e2ee->state().errorMessage.has_value(); }));
    EXPECT_EQ(e2ee->state().status, E2eeStatus::locked);
    EXPECT_EQ(e2ee->state().errorMessage, QStringLiteral("Enter master password to unlock encryption."));
    EXPECT_FALSE(e2ee->state().hasStoredPassword);
    EXPECT_TRUE(storedE2ee().isEmpty());

    // Asked once: the next start does not try again.
    start();
    // The failed attempt removed the entries, so this start has no password to try and rests in
    // locked without a message.
    ASSERT_TRUE(settle());
    EXPECT_EQ(e2ee->state().status, E2eeStatus::locked);
    EXPECT_EQ(e2ee->state().errorMessage, std::nullopt);
}

TEST_F(E2eeControllerTest, UnlockingWithoutRememberingLeavesTheStoredEntriesAlone)
{
    start();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(unlock(QStringLiteral("one"), false));
    EXPECT_FALSE(e2ee->state().hasStoredPassword);
    EXPECT_TRUE(storedE2ee().isEmpty());

    ASSERT_TRUE(unlock(QStringLiteral("one"), true));
    const QMap<QString, QString> stored = storedE2ee();
    // The store still holds the entries of the previous unlock, yet hasStoredPassword turns false:
    // the flag follows the choice made for this unlock, not the contents of the store.
    ASSERT_TRUE(unlock(QStringLiteral("one"), false));
    EXPECT_FALSE(e2ee->state().hasStoredPassword);
    EXPECT_EQ(storedE2ee(), stored);
}

TEST_F(E2eeControllerTest, ForgettingDropsKeysAndSecretsAndTheNextPasswordBecomesTheRememberedOne)
{
    start();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(unlock(QStringLiteral("old")));
    // Kept to show that the probe is made anew. Had the old one survived the forgetting, "new"
    // would be checked against it and refused as wrong.
    const QString oldProbe = storedE2ee().value(QStringLiteral("e2ee.probe_ciphertext_b64"));

    test::await(e2ee->forgetPassword());
    EXPECT_EQ(e2ee->state().status, E2eeStatus::locked);
    EXPECT_FALSE(e2ee->state().hasStoredPassword);
    EXPECT_EQ(e2ee->state().saltBase64, QString::fromLatin1(test::kSaltA)); // the salt stays
    EXPECT_FALSE(e2ee->isUnlocked());
    EXPECT_TRUE(storedE2ee().isEmpty());

    ASSERT_TRUE(unlock(QStringLiteral("new")));
    const QMap<QString, QString> stored = storedE2ee();
    EXPECT_EQ(stored.value(QStringLiteral("e2ee.master_password")), QStringLiteral("new"));
    EXPECT_NE(stored.value(QStringLiteral("e2ee.probe_ciphertext_b64")), oldProbe);
    EXPECT_FALSE(unlock(QStringLiteral("old")));
    EXPECT_EQ(e2ee->state().errorMessage, QStringLiteral("Wrong master password."));
}

TEST_F(E2eeControllerTest, ForgettingWithoutASaltIsTheInitialState)
{
    service.answer("GET", "/v1/crypto/context", 500, R"({"error":"down"})");
    start();
    ASSERT_TRUE(settle(E2eeStatus::error));
    test::await(e2ee->forgetPassword());
    // With a salt, forgetting ends in locked, waiting for a password. Here none was loaded, so the
    // error is cleared and the controller returns to its initial state.
    EXPECT_EQ(e2ee->state(), state::E2eeState{});
}

TEST_F(E2eeControllerTest, AFailingSecureStoreIsAnUnlockError)
{
    start();
    ASSERT_TRUE(settle());
    // The failure is injected after the start has settled, so that it hits the unlock and not the
    // start's own reads. failNextCalls() is reached through the in-memory type, so the cast holds
    // only while the fixture supplies a MemorySecureStore.
    static_cast<platform::MemorySecureStore &>(secrets()).failNextCalls(
        platform::SecureStoreError(platform::SecureStoreError::Kind::Unavailable, QStringLiteral("No keyring")));
    // The password itself is acceptable, but an unlock that cannot use the store fails as a whole
    // and keeps no keys.
    EXPECT_FALSE(unlock(QStringLiteral("secret")));
    EXPECT_EQ(e2ee->state().status, E2eeStatus::error);
    EXPECT_EQ(e2ee->state().errorMessage, QStringLiteral("Unable to unlock encryption: No keyring"));
    EXPECT_FALSE(e2ee->isUnlocked());
}

TEST_F(E2eeControllerTest, LoggingOutDropsTheKeysAtOnce)
{
    start();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(unlock(QStringLiteral("secret")));
    test::await(auth->logout());
    // No wait stands between the logout and these checks: by the time logout() has finished, the
    // state must be reset and the keys gone.
    EXPECT_EQ(e2ee->state(), state::E2eeState{});
    EXPECT_FALSE(e2ee->isUnlocked());
    EXPECT_EQ(e2ee->encryptPlaylistName(QStringLiteral("Mix"), QStringLiteral("p-1")), std::nullopt);
    EXPECT_EQ(test::await(e2ee->computeContentIdForFilePath(temp.file(QStringLiteral("none")))), std::nullopt);
    EXPECT_FALSE(test::await(e2ee->ensureReadyForSync()));
    // The remembered password outlives the login.
    EXPECT_EQ(storedE2ee().value(QStringLiteral("e2ee.master_password")), QStringLiteral("secret"));
}

TEST_F(E2eeControllerTest, ALogoutDuringTheDerivationLeavesNoKeysBehind)
{
    start();
    ASSERT_TRUE(settle());
    // Started but not awaited, which leaves the unlock suspended at the derivation with the login
    // still in place.
    auto unlocking = e2ee->unlockWithPassword(QStringLiteral("secret"));
    // The login ends while the unlock waits for the derivation (nothing has run the event
    // loop since it started).
    state::AuthState loggedOut = auth->state();
    loggedOut.status = state::AuthStatus::loggedOut;
    // The change is delivered by hand, new state first and previous one second. Awaiting a real
    // logout would run the event loop and could let the derivation finish first. When the unlock
    // resumes it must notice the change, answer false and store nothing.
    e2ee->onAuthStateChanged(loggedOut, auth->state());
    EXPECT_FALSE(test::await(std::move(unlocking)));
    EXPECT_EQ(e2ee->state(), state::E2eeState{});
    EXPECT_FALSE(e2ee->isUnlocked());
    EXPECT_TRUE(storedE2ee().isEmpty());
}

TEST_F(E2eeControllerTest, AnotherAccountDropsTheKeysAndDoesNotTryThePreviousPassword)
{
    start();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(unlock(QStringLiteral("alice's")));

    // Both answers are scripted before the login, because a change of account makes the controller
    // fetch the new account's context by itself.
    service.answer("POST", "/v1/auth/email/verify", 200, test::tokensJson("access-b", "refresh-b"));
    service.answer("GET", "/v1/crypto/context", 200, std::string(R"({"context":{"salt":")") + test::kSaltB + "\"}}");
    test::await(auth->verifyOtp(QStringLiteral("Bob@Example.com"), QStringLiteral("123456")));
    EXPECT_FALSE(e2ee->isUnlocked());
    ASSERT_TRUE(settle(E2eeStatus::locked));
    EXPECT_EQ(e2ee->state().saltBase64, QString::fromLatin1(test::kSaltB));
    EXPECT_FALSE(e2ee->state().hasStoredPassword);
    // Alice's entries stay in the store while Bob is locked. The saved address tells whose they
    // are, so her password is not tried for him.
    EXPECT_EQ(storedE2ee().value(QStringLiteral("e2ee.email")), QStringLiteral("alice@example.com"));

    // Bob's device has no probe for him: any password unlocks and replaces Alice's entries.
    ASSERT_TRUE(unlock(QStringLiteral("bob's")));
    EXPECT_EQ(storedE2ee().value(QStringLiteral("e2ee.email")), QStringLiteral("bob@example.com"));
}

TEST_F(E2eeControllerTest, ATokenRefreshOfTheSameAccountKeepsTheKeys)
{
    start();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(unlock(QStringLiteral("secret")));
    const int fetches = service.count("GET", "/v1/crypto/context");
    ASSERT_TRUE(test::await(auth->refreshTokens()));
    EXPECT_TRUE(e2ee->isUnlocked());
    // Ready without another fetch: the salt and the keys of the same account are still held, so
    // the request count stays where it was before the token refresh.
    EXPECT_TRUE(test::await(e2ee->ensureReadyForSync()));
    EXPECT_EQ(service.count("GET", "/v1/crypto/context"), fetches);
}

TEST_F(E2eeControllerTest, UnlockWithoutAKnownSaltFetchesItFirst)
{
    service.answer("GET", "/v1/crypto/context", 500, R"({"error":"down"})");
    start();
    ASSERT_TRUE(settle(E2eeStatus::error));
    service.answer("GET", "/v1/crypto/context", 200, std::string(R"({"salt":")") + test::kSaltA + "\"}");
    // The failed start left no salt, and nothing but this unlock asks for it again. It fetches the
    // context first and derives the keys afterwards.
    EXPECT_TRUE(unlock(QStringLiteral("secret")));
    EXPECT_EQ(e2ee->state().saltBase64, QString::fromLatin1(test::kSaltA));

    service.answer("GET", "/v1/crypto/context", 500, R"({"error":"down"})");
    test::await(auth->logout());
    start();
    ASSERT_TRUE(settle(E2eeStatus::error));
    // The same password that worked above fails now, because the fetch made for the unlock fails
    // too and without a salt there is nothing to derive keys from.
    EXPECT_FALSE(unlock(QStringLiteral("secret")));
    EXPECT_EQ(e2ee->state().status, E2eeStatus::error);
}

TEST_F(E2eeControllerTest, SyncOperationsAnswerNothingWithoutKeysOrWithUnusablePaths)
{
    start();
    ASSERT_TRUE(settle());
    // A real, readable file, so that the refusals in the locked part come from the missing keys
    // and not from the path.
    const QString file = temp.file(QStringLiteral("song.flac"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(1000, 'x'));
    f.close();
    services::crypto::E2eeMetadataPlain plain{QStringLiteral("a/song.flac"), QStringLiteral("Song"), std::nullopt,
                                              QStringLiteral("flac"), 1000};

    // Locked: no keys.
    EXPECT_EQ(test::await(e2ee->encryptFileForUpload(QString(64, u'a'), file)), std::nullopt);
    EXPECT_FALSE(
        test::await(e2ee->decryptDownloadedBlobToPath(QString(64, u'a'), file, file + QStringLiteral(".out"))));
    EXPECT_EQ(test::await(e2ee->computeContentIdForFilePath(file)), std::nullopt);
    EXPECT_EQ(e2ee->encryptTrackMetadata(plain, QStringLiteral("t-1")), std::nullopt);
    // "Mix" is clear text, yet the answer is empty while locked. With keys, a name without the
    // encryption prefix is handed back as it is.
    EXPECT_EQ(e2ee->decryptPlaylistName(QStringLiteral("p-1"), QStringLiteral("Mix")), std::nullopt);

    ASSERT_TRUE(unlock(QStringLiteral("secret")));
    EXPECT_EQ(test::await(e2ee->encryptFileForUpload(QString(64, u'a'), QString())), std::nullopt);
    EXPECT_EQ(test::await(e2ee->encryptFileForUpload(QString(64, u'a'), QStringLiteral("content://media/1"))),
              std::nullopt);
    EXPECT_EQ(test::await(e2ee->encryptFileForUpload(QString(64, u'a'), temp.file(QStringLiteral("missing.flac")))),
              std::nullopt);
    EXPECT_FALSE(test::await(e2ee->decryptDownloadedBlobToPath(QString(64, u'a'), QString(), file)));
    EXPECT_FALSE(test::await(e2ee->decryptDownloadedBlobToPath(QString(64, u'a'), file, QString())));
    EXPECT_EQ(test::await(e2ee->computeContentIdForFilePath(QStringLiteral("content://media/1"))), std::nullopt);
    EXPECT_EQ(test::await(e2ee->computeContentIdForFilePath(QString())), std::nullopt);
    EXPECT_EQ(e2ee->encryptPlaylistName(QString(), QStringLiteral("p-1")), std::nullopt);
    EXPECT_EQ(e2ee->encryptPlaylistName(QStringLiteral("Mix"), QString()), std::nullopt);
    EXPECT_EQ(e2ee->decryptPlaylistName(QStringLiteral("p-1"), QString()), std::nullopt);
}

TEST_F(E2eeControllerTest, SyncOperationsRoundTripWithTheAccountsKeys)
{
    start();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(unlock(QStringLiteral("secret")));
    const QString source = temp.file(QStringLiteral("song.flac"));
    QByteArray audio(300'000, '\0');
    // Gives a pattern that repeats every 251 bytes: index 8 holds 248 and index 9 holds 279 % 251
    // = 28. As 251 is an odd prime, the pattern does not line up with power-of-two block sizes, so
    // swapped or repeated blocks would show in the comparison.
    for (int i = 0; i < audio.size(); ++i)
        audio[i] = char(i * 31 % 251);
    {
        // The inner scope closes the file and flushes it before the controller reads it by path.
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(audio);
    }

    const std::optional<QString> id = test::await(e2ee->computeContentIdForFilePath(source));
    ASSERT_TRUE(id);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(*id).hasMatch());
    const std::optional<QString> blob = test::await(e2ee->encryptFileForUpload(*id, source));
    ASSERT_TRUE(blob);
    const QString target = temp.file(QStringLiteral("restored.flac"));
    EXPECT_TRUE(test::await(e2ee->decryptDownloadedBlobToPath(*id, *blob, target)));
    QFile restored(target);
    ASSERT_TRUE(restored.open(QIODevice::ReadOnly));
    EXPECT_EQ(restored.readAll(), audio);
    // A blob is bound to its content id: under another id, here 64 zeros, decryption must fail
    // instead of producing a damaged file.
    EXPECT_FALSE(
        test::await(e2ee->decryptDownloadedBlobToPath(QString(64, u'0'), *blob, temp.file(QStringLiteral("x")))));
    // The encrypted copy is a file handed over by its path, so the test removes it itself.
    QFile::remove(*blob);

    const services::crypto::E2eeMetadataPlain plain{QStringLiteral("Jazz/Song \"1\".flac"), QStringLiteral("Song"),
                                                    QStringLiteral("Artist"), QStringLiteral("flac"), 215000};
    const auto encrypted = e2ee->encryptTrackMetadata(plain, QStringLiteral("t-1"));
    ASSERT_TRUE(encrypted);
    EXPECT_EQ(
        e2ee->decryptTrackMetadata(encrypted->metadataCiphertext, encrypted->metadataNonce, QStringLiteral("t-1")),
        plain);
    // The metadata is bound to its track id, so a ciphertext moved to another track gives nothing
    // back.
    EXPECT_EQ(
        e2ee->decryptTrackMetadata(encrypted->metadataCiphertext, encrypted->metadataNonce, QStringLiteral("t-2")),
        std::nullopt);

    // The accented letter checks that text beyond ASCII survives the round trip. The prefix
    // checked next is what tells an encrypted name from a clear one.
    const auto name = e2ee->encryptPlaylistName(QStringLiteral("Évening Mix"), QStringLiteral("p-1"));
    ASSERT_TRUE(name);
    EXPECT_TRUE(name->startsWith(QStringLiteral("enc:v1:")));
    EXPECT_EQ(e2ee->decryptPlaylistName(QStringLiteral("p-1"), *name), QStringLiteral("Évening Mix"));
    EXPECT_EQ(e2ee->decryptPlaylistName(QStringLiteral("p-1"), QStringLiteral("Clear name")),
              QStringLiteral("Clear name"));
}

} // namespace

namespace {

// A Qt message handler is a plain function pointer and cannot carry state, so the list is reached
// through this global. Null means that nothing is collected.
QStringList *capturedLines = nullptr;

// Collects the text without passing it on, so log lines do not reach the usual output while this
// handler is installed.
void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (capturedLines)
        capturedLines->append(message);
}

TEST_F(E2eeControllerTest, NoPasswordOrProbeReachesTheLog)
{
    QStringList lines;
    capturedLines = &lines;
    // Turns on the debug output of the ondrel categories too, so the check covers the most
    // talkative logging. Rules and handler are in place before start(), whose own lines count as
    // well.
    QLoggingCategory::setFilterRules(QStringLiteral("ondrel.*=true"));
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);

    start();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(unlock(QStringLiteral("hunter2-correct")));
    EXPECT_FALSE(unlock(QStringLiteral("hunter2-wrong")));
    // Makes the remembered password disagree with its probe, which sends the next start through
    // the failing automatic unlock and its log lines.
    test::await(secrets().write(QStringLiteral("e2ee.master_password"), QStringLiteral("hunter2-changed")));
    start();
    ASSERT_TRUE(test::waitUntil([&] { return e2ee->state().errorMessage.has_value(); }));
    const QMap<QString, QString> stored = storedE2ee();
    test::await(auth->logout());

    // The previous handler and the default rules come back before the lines are examined, so the
    // checks run with normal logging.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    capturedLines = nullptr;
    for (const QString &line : lines) {
        // The three passwords used above share the part "hunter2", so one search finds any of
        // them, even inside a longer line.
        EXPECT_FALSE(line.contains(QStringLiteral("hunter2"))) << line.toStdString();
        for (const QString &value : stored)
            EXPECT_FALSE(line.contains(value)) << line.toStdString();
    }
}

} // namespace
