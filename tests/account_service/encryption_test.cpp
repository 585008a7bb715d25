// End-to-end encryption across two devices of one account, with the crypto context (the salt)
// from the real sync service and the real key derivation.
#include "account_device_helpers.h"

#include "services/crypto/e2ee_metadata.h"
#include "state/e2ee_controller.h"

#include <QFile>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using namespace ondrel;
using servertest::ServerProcess;
using state::E2eeStatus;

namespace {

const QString kEmail = u"listener@example.com"_s;
const QString kPassword = u"correct horse battery staple"_s;

state::E2eeController &contextRead(test::PlayerDevice &device)
{
    // Created while logged in, the controller fetches the account's crypto context by itself.
    state::E2eeController &e2ee = device.container->read(state::e2eeControllerProvider);
    EXPECT_TRUE(test::waitUntil([&] { return e2ee.state().status == E2eeStatus::locked; }))
        << state::e2eeStatusName(e2ee.state().status).toStdString();
    return e2ee;
}

TEST(AccountServiceEncryptionTest, SecondDeviceOfTheAccountReadsWhatTheFirstEncrypted)
{
    ServerProcess server;
    test::PlayerDevice first(server);
    first.logIn(server, kEmail);
    state::E2eeController &e1 = contextRead(first);

    // The salt is the account's, as the service keeps it.
    const auto context = server.client().Get("/v1/crypto/context",
                                             ServerProcess::bearer(first.auth().state().accessToken->toStdString()));
    ASSERT_TRUE(context && context->status == 200);
    const std::string serviceSalt = nlohmann::json::parse(context->body).at("salt").get<std::string>();
    ASSERT_TRUE(e1.state().saltBase64);
    EXPECT_EQ(e1.state().saltBase64->toStdString(), serviceSalt);
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(serviceSalt)).size(), 16);

    ASSERT_TRUE(test::await(e1.unlockWithPassword(kPassword)));
    EXPECT_EQ(e1.state().status, E2eeStatus::unlocked);

    const QString playlistUid = u"6f1d2c3b-4a59-4e8f-9a0b-1c2d3e4f5a6b"_s;
    const QString trackUid = u"0e9d8c7b-6a5f-4e3d-8c1b-0a9f8e7d6c5b"_s;
    const services::crypto::E2eeMetadataPlain plain{u"Jazz/Blue in Green.flac"_s, u"Blue in Green"_s, u"Bill Evans"_s,
                                                    u"flac"_s, 337000};
    const auto name = e1.encryptPlaylistName(u"Late night"_s, playlistUid);
    const auto metadata = e1.encryptTrackMetadata(plain, trackUid);
    ASSERT_TRUE(name && metadata);

    const QByteArray audio = QByteArray("fLaC") + QByteArray(200000, '\x5a');
    first.home.write(u"blue.flac"_s, audio);
    const auto contentId = test::await(e1.computeContentIdForFilePath(first.home.file(u"blue.flac"_s)));
    ASSERT_TRUE(contentId);
    const auto blob = test::await(e1.encryptFileForUpload(*contentId, first.home.file(u"blue.flac"_s)));
    ASSERT_TRUE(blob);

    // The second device logs in to the same account after the code cooldown.
    first.advance(server, 61s);
    test::PlayerDevice second(server);
    second.logIn(server, kEmail);
    EXPECT_NE(second.auth().state().deviceUid, first.auth().state().deviceUid);
    state::E2eeController &e2 = contextRead(second);
    EXPECT_EQ(e2.state().saltBase64, e1.state().saltBase64);

    // A device without a probe of its own cannot tell a mistyped password: it unlocks, but its
    // keys open nothing the first device wrote. Forgetting it lets the right one in.
    const QString typo = u"correct horse battery stapler"_s;
    ASSERT_TRUE(test::await(e2.unlockWithPassword(typo)));
    EXPECT_EQ(e2.decryptPlaylistName(playlistUid, *name), std::nullopt);
    EXPECT_EQ(e2.decryptTrackMetadata(metadata->metadataCiphertext, metadata->metadataNonce, trackUid), std::nullopt);
    test::await(e2.forgetPassword());

    ASSERT_TRUE(test::await(e2.unlockWithPassword(kPassword)));
    EXPECT_EQ(e2.decryptPlaylistName(playlistUid, *name), u"Late night"_s);

    // Now the device holds a probe: a wrong password is refused and the keys stay as they were.
    EXPECT_FALSE(test::await(e2.unlockWithPassword(typo)));
    EXPECT_EQ(e2.state().status, E2eeStatus::error);
    EXPECT_EQ(e2.state().errorMessage, u"Wrong master password."_s);
    ASSERT_TRUE(test::await(e2.unlockWithPassword(kPassword)));
    EXPECT_EQ(e2.decryptTrackMetadata(metadata->metadataCiphertext, metadata->metadataNonce, trackUid), plain);
    EXPECT_EQ(test::await(e2.computeContentIdForFilePath(first.home.file(u"blue.flac"_s))), contentId);
    const QString target = second.home.file(u"blue.flac"_s);
    ASSERT_TRUE(test::await(e2.decryptDownloadedBlobToPath(*contentId, *blob, target)));
    EXPECT_EQ(second.home.read(u"blue.flac"_s), audio);
}

} // namespace

namespace {

// The next start of the player logs in again with the stored refresh token and unlocks with
// the remembered password, without the user.
TEST(AccountServiceEncryptionTest, NextStartRestoresTheLoginAndUnlocksByItself)
{
    ServerProcess server;
    test::PlayerDevice device(server);
    device.logIn(server, kEmail);
    state::E2eeController &before = contextRead(device);
    ASSERT_TRUE(test::await(before.unlockWithPassword(kPassword)));
    const QString name = *before.encryptPlaylistName(u"Road trip"_s, u"1b2c3d4e-5f60-4a7b-8c9d-0e1f2a3b4c5d"_s);
    const auto firstLogin = device.auth().state();

    device.advance(server, 3600s);
    device.restart();
    state::E2eeController &after = device.container->read(state::e2eeControllerProvider);
    state::AuthController &auth = device.auth();
    ASSERT_TRUE(test::waitUntil([&] { return after.state().status == E2eeStatus::unlocked; }))
        << state::e2eeStatusName(after.state().status).toStdString();
    EXPECT_TRUE(auth.state().isLoggedIn());
    EXPECT_EQ(auth.state().deviceUid, firstLogin.deviceUid);
    EXPECT_NE(auth.state().refreshToken, firstLogin.refreshToken);
    EXPECT_EQ(after.decryptPlaylistName(u"1b2c3d4e-5f60-4a7b-8c9d-0e1f2a3b4c5d"_s, name), u"Road trip"_s);
}

} // namespace
