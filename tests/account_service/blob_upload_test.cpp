// A blob written by the player's encryption passes the service's upload check: the service
// asks for it through a sync round, takes it through its pre-signed URL, and reports it ready.
#include "account_device_helpers.h"

#include "server/sync_helpers.h"
#include "state/e2ee_controller.h"

#include <QFile>
#include <QProcess>

using namespace Qt::StringLiterals;
using namespace ondrel;
using nlohmann::json;
using servertest::ServerProcess;

namespace {

// Follows one file along the whole path: hashed and encrypted by the controller, announced in a
// sync round, put through the URL of the returned upload intent, reported in a second round, then
// decrypted from the service's own storage. Each step uses the result of the one before it, so
// most checks on the way are fatal.
TEST(AccountServiceBlobTest, BlobEncryptedByThePlayerIsAcceptedAndReportedReady)
{
    ServerProcess server;
    test::PlayerDevice device(server);
    device.logIn(server, u"listener@example.com"_s);
    state::E2eeController &e2ee = device.container->read(state::e2eeControllerProvider);
    // The status becomes locked once the account's salt has been fetched, and the password can
    // only be turned into keys after that.
    ASSERT_TRUE(test::waitUntil([&] { return e2ee.state().status == state::E2eeStatus::locked; }));
    ASSERT_TRUE(test::await(e2ee.unlockWithPassword(u"correct horse battery staple"_s)));

    // 4 + 150000 = 150004 bytes. This plain size is what the sync round announces further down,
    // not the size of the encrypted blob.
    const QByteArray audio = QByteArray("fLaC") + QByteArray(150000, '\x33');
    device.home.write(u"song.flac"_s, audio);
    const auto contentId = test::await(e2ee.computeContentIdForFilePath(device.home.file(u"song.flac"_s)));
    ASSERT_TRUE(contentId);
    const auto blobPath = test::await(e2ee.encryptFileForUpload(*contentId, device.home.file(u"song.flac"_s)));
    ASSERT_TRUE(blobPath);
    QFile blobFile(*blobPath);
    ASSERT_TRUE(blobFile.open(QIODevice::ReadOnly));
    const QByteArray blob = blobFile.readAll();

    // The sync helpers speak as the player's own login, with its device uid and access token, so
    // the service sees one device throughout.
    const servertest::Device account{device.auth().state().deviceUid.toStdString(),
                                     device.auth().state().accessToken->toStdString()};
    const std::string hash = contentId->toStdString();
    const std::string vault = servertest::createVault(server, account);
    const auto asked = servertest::syncVault(
        server, account, vault,
        {{"operations", {servertest::trackUpsert(servertest::newUuid(), hash, std::uint64_t(audio.size()), true)}}});
    ASSERT_EQ(asked.status, 200) << asked.body;
    // Fatal, because the next line takes element 0 of this list.
    ASSERT_EQ(asked.body["republish_tasks"].size(), 1u) << asked.body;
    const json intent = asked.body["republish_tasks"][0]["upload_intent"];

    const auto put = servertest::putBlob(server, intent, blob.toStdString());
    ASSERT_TRUE(put);
    EXPECT_EQ(put->status, 200) << put->body;
    // The report has to come after the transfer, and it continues from the cursor of the first
    // round. The blob is named by the content id, the same hash under which the track was
    // announced.
    const auto reported = servertest::syncVault(
        server, account, vault, {{"cursor", asked.body["next_cursor"]}, {"uploaded", {{{"content_sha256", hash}}}}});
    ASSERT_EQ(reported.status, 200) << reported.body;
    EXPECT_EQ(reported.body["uploaded_ready"], json::array({hash}));
    // An empty list shows that the service holds the blob now and does not ask for it again.
    EXPECT_EQ(reported.body["republish_tasks"], json::array());

    // With every device lost, the recovery tool turns the service's stored copy back into the
    // file with the password and the account's salt.
    const std::filesystem::path stored =
        server.dataDir() / "blobs" / "objects" / intent["object_key"].get<std::string>();
    ASSERT_TRUE(std::filesystem::exists(stored));
    const QString recovered = device.home.file(u"recovered.flac"_s);
    QProcess cli;
    // The tool gets the salt and the content id as arguments but the password on its standard
    // input. It reads the service's stored object directly, without a login.
    cli.start(QStringLiteral(ONDREL_BINARY_DIR "/ondrel-cli"),
              {u"decrypt-blob"_s, u"--salt"_s, *e2ee.state().saltBase64, u"--content-id"_s, *contentId,
               QString::fromStdString(stored.string()), recovered});
    ASSERT_TRUE(cli.waitForStarted());
    cli.write("correct horse battery staple\n");
    // Closing the channel sends what was written and then ends the tool's input, so it cannot wait
    // for more.
    cli.closeWriteChannel();
    ASSERT_TRUE(cli.waitForFinished(60000));
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    EXPECT_EQ(device.home.read(u"recovered.flac"_s), audio);
}

} // namespace
