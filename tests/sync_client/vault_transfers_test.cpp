// What the vault requests and the pre-signed transfers put on the wire, seen by a raw HTTP
// peer on a loopback port: request lines and headers as sent, answers as scripted, and a peer
// that never answers for the time-outs (driven by the fake clock).
#include "platform/fake_clock.h"
#include "services/settings/json_file.h"
#include "services/sync/presigned_transfers.h"
#include "services/sync/sync_api_client.h"
#include "services/sync/vault_repository.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <map>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using ondrel::platform::FakeClock;
using ondrel::services::PresignedTransfers;
using ondrel::services::SyncRequest;
using ondrel::services::TransferError;
using ondrel::services::UploadIntent;
using ondrel::services::VaultInfo;
using ondrel::test::await;

namespace {

// Accepts connections, collects each request (head and Content-Length body) and answers it
// with the scripted raw response; an empty response means no answer at all.
class RawPeer
{
public:
    // Listening without a port number lets the system pick a free one, so tests can run side by
    // side; url() reads the chosen port back.
    RawPeer()
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
        // One newConnection signal can stand for several waiting connections, hence the loop. With
        // the socket as context object, its handler goes away together with the socket.
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(*socket); });
        });
    }

    // The path is filled in last, so a percent escape in it is not mistaken for a place marker. An
    // empty path gives the bare base address that the client member is built with.
    QString url(const QString &pathAndQuery) const
    {
        return u"http://127.0.0.1:%1%2"_s.arg(m_server.serverPort()).arg(pathAndQuery);
    }
    // Stays in force for later requests until it is called again. Content-Length is worked out
    // from the body, because the connection is left open and the client could not otherwise tell
    // where the answer ends.
    void answerWith(int status, const QByteArray &body = {})
    {
        m_response = "HTTP/1.1 " + QByteArray::number(status) + " Scripted\r\nContent-Type: application/json\r\n"
                     + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }
    // With an empty response read() still records the request but writes nothing and leaves the
    // connection open, so the client sees neither an answer nor a disconnect.
    void neverAnswer() { m_response.clear(); }

    struct Request
    {
        // Request line and header lines, each with its line end, without the blank line that
        // closes the head.
        QByteArray head;
        QByteArray body;
        QByteArray requestLine() const { return head.left(head.indexOf("\r\n")); }
        // The header lines, lower-cased names mapped to their values.
        std::map<QByteArray, QByteArray> headers() const
        {
            std::map<QByteArray, QByteArray> result;
            const QList<QByteArray> lines = head.split('\n');
            // Starts at 1 to pass over the request line. Splitting at the line feed leaves a
            // carriage return on each line, which trimmed() takes off.
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon > 0)
                    result[line.left(colon).toLower()] = line.mid(colon + 1).trimmed();
            }
            return result;
        }
    };
    // Holds a request once its whole body has arrived. The reference follows the live list, which
    // can grow whenever the event loop runs.
    const std::vector<Request> &requests() const { return m_requests; }
    // Counts a request when its head is complete, so it can run ahead of requests() while a body
    // is still coming in.
    qsizetype headsSeen() const { return m_headsSeen; }

private:
    void read(QTcpSocket &socket)
    {
        // A request may arrive in several pieces, so what has come so far is kept per connection
        // until it is complete.
        QByteArray &pending = m_pending[&socket];
        pending += socket.readAll();
        // One chunk may also hold the end of one request and the start of the next; the loop goes
        // on until what is left is incomplete.
        while (true) {
            const qsizetype end = pending.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const Request partial{pending.left(end + 2), {}};
            // For a large body this point is reached again with each chunk. The mark keeps the
            // same head from being counted more than once.
            if (!m_counted.contains(&socket)) {
                m_counted.insert(&socket);
                ++m_headsSeen;
            }
            const auto headers = partial.headers();
            const auto length = headers.find("content-length");
            // Without a Content-Length the body counts as empty, so a GET is complete at its blank
            // line.
            const qsizetype bodySize = length == headers.end() ? 0 : length->second.toLongLong();
            // The 4 is the blank-line marker itself: with the marker found at 100 and a body of
            // 20, the request is complete at 124 bytes.
            if (pending.size() < end + 4 + bodySize)
                return;
            // Recorded before the answer is written, so a test that has seen the answer also finds
            // the request.
            m_requests.push_back({partial.head, pending.mid(end + 4, bodySize)});
            pending.remove(0, end + 4 + bodySize);
            m_counted.remove(&socket);
            if (!m_response.isEmpty())
                socket.write(m_response);
        }
    }

    QTcpServer m_server;
    // A test that scripts nothing gets an empty success, which the first upload below relies on.
    QByteArray m_response = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    std::map<QTcpSocket *, QByteArray> m_pending;
    QSet<QTcpSocket *> m_counted;
    std::vector<Request> m_requests;
    qsizetype m_headsSeen = 0;
};

// Runs the task to its end and hands back the TransferError it threw. If it throws nothing the
// test is marked failed, and the error returned then is a filler without a status; other exception
// types pass through to the caller.
template <typename Task>
TransferError transferFailureOf(Task task)
{
    try {
        await(std::move(task));
    } catch (const TransferError &e) {
        return e;
    }
    ADD_FAILURE() << "no TransferError";
    return TransferError(QString(), std::nullopt);
}

class VaultTransfersTest : public ::testing::Test
{
protected:
    RawPeer peer;
    FakeClock clock;
    ondrel::test::TempDir dir;
    PresignedTransfers transfers{clock};
    // The address comes from peer.url(), so the peer must be declared, and thereby listening,
    // before the client.
    ondrel::services::SyncApiClient client{QUrl(peer.url(QString())), clock};
    ondrel::services::VaultRepository vaults{client, transfers};

    // With a token set, a transfer without an authorization header shows that the token was held
    // back and not merely absent.
    void SetUp() override { client.setAccessToken(u"token-1"_s); }
};

TEST_F(VaultTransfersTest, IdsAreOnePieceOfThePathAndTheIdempotencyKeyIsSentOnlyWhenGiven)
{
    peer.answerWith(200, R"({"next_cursor": 3})");
    SyncRequest request;
    // The id contains a slash, a question mark, a percent sign and a space. Unescaped, the slash
    // would split the path and the question mark would start a query.
    EXPECT_EQ(await(vaults.sync(u"a/b?c%d e"_s, request, u"0b6f8a52-4a8e-4b7e-9d0e-3a7c1c2f9e11"_s)).nextCursor, 3);
    EXPECT_EQ(await(vaults.sync(u"v1"_s, request, QString())).nextCursor, 3);
    peer.answerWith(200, R"({"download_url": "http://h/x", "expires_in": 60})");
    const auto info = await(vaults.getDownloadUrl(u"../../auth/logout"_s, u"v1"_s));
    EXPECT_EQ(info.downloadUrl, u"http://h/x"_s);
    // The scripted answer has no relative path, which reads as an empty string and not as an
    // error.
    EXPECT_EQ(info.relativePath, QString());
    peer.answerWith(204);
    await(vaults.deleteVault(u"x/../y"_s));

    const auto &sent = peer.requests();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].requestLine(), "POST /v1/vaults/a%2Fb%3Fc%25d%20e/sync HTTP/1.1");
    EXPECT_EQ(sent[0].headers().at("idempotency-key"), "0b6f8a52-4a8e-4b7e-9d0e-3a7c1c2f9e11");
    EXPECT_EQ(sent[0].headers().at("authorization"), "Bearer token-1");
    EXPECT_EQ(sent[0].body, R"({"cursor":0,"limit":500})");
    EXPECT_EQ(sent[1].requestLine(), "POST /v1/vaults/v1/sync HTTP/1.1");
    EXPECT_EQ(sent[1].headers().count("idempotency-key"), 0u);
    EXPECT_EQ(sent[2].requestLine(), "GET /v1/vaults/v1/tracks/..%2F..%2Fauth%2Flogout/download-url HTTP/1.1");
    EXPECT_EQ(sent[3].requestLine(), "DELETE /v1/vaults/x%2F..%2Fy HTTP/1.1");
}

TEST_F(VaultTransfersTest, VaultListKeepsOnlyObjectsAndCreateSendsTheNameWithMergeMode)
{
    // The text and the number in the list are passed over, while an object without a name stays
    // with an empty one. A missing list reads the same as an empty list.
    const std::vector<std::pair<const char *, QList<VaultInfo>>> table = {
        {R"({"vaults": ["x", {"id": "1", "name": "A", "sync_mode": "merge_all"}, 7, {"id": "2"}]})",
         {{u"1"_s, u"A"_s}, {u"2"_s, QString()}}},
        {R"({})", {}},
        {R"({"vaults": []})", {}}};
    for (const auto &[answer, expected] : table) {
        peer.answerWith(200, answer);
        EXPECT_EQ(await(vaults.listVaults()), expected) << answer;
    }
    // Unlike a missing list, a list of the wrong kind is an error.
    peer.answerWith(200, R"({"vaults": "none"})");
    EXPECT_THROW(await(vaults.listVaults()), ondrel::services::WireFormatError);

    peer.answerWith(201, R"({"id": "v9", "name": "Música", "created_at": "2026-05-28T20:00:00Z"})");
    EXPECT_EQ(await(vaults.createVault(u"Música"_s)), (VaultInfo{u"v9"_s, u"Música"_s}));
    EXPECT_EQ(peer.requests().back().requestLine(), "POST /v1/vaults HTTP/1.1");
    EXPECT_EQ(QString::fromUtf8(peer.requests().back().body), uR"({"name":"Música","sync_mode":"merge_all"})"_s);
}

TEST_F(VaultTransfersTest, UploadSendsTheFileWithExactlyTheIntentsHeadersAndNoToken)
{
    QByteArray content(300 * 1024, '\0');
    // Since 7 and 256 share no factor, the pattern runs through all 256 byte values, zeros and
    // line ends included, before it repeats.
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = char(i * 7);
    dir.write(u"blob"_s, content);
    const UploadIntent intent{peer.url(u"/put/obj?sig=secret-signature"_s),
                              {{u"Content-Type"_s, u"application/octet-stream"_s}, {u"x-meta-count"_s, u"5"_s}}};

    await(vaults.uploadFile(dir.file(u"blob"_s), intent));
    ASSERT_EQ(peer.requests().size(), 1u);
    // Refers into the peer's list, which the second upload below extends, so it must not be used
    // after that upload.
    const RawPeer::Request &put = peer.requests()[0];
    EXPECT_EQ(put.requestLine(), "PUT /put/obj?sig=secret-signature HTTP/1.1");
    const auto headers = put.headers();
    EXPECT_EQ(headers.at("content-length"), QByteArray::number(content.size()));
    EXPECT_EQ(headers.at("content-type"), "application/octet-stream");
    EXPECT_EQ(headers.at("x-meta-count"), "5");
    EXPECT_EQ(headers.count("authorization"), 0u);
    EXPECT_EQ(headers.count("idempotency-key"), 0u);
    EXPECT_EQ(put.body, content);

    peer.answerWith(403, R"({"error": "URL refused"})");
    const TransferError refused = transferFailureOf(vaults.uploadFile(dir.file(u"blob"_s), intent));
    EXPECT_EQ(refused.status(), 403);
    // The signature in the query grants access, so it must not turn up in a message that may be
    // logged or shown.
    EXPECT_FALSE(QString::fromUtf8(refused.what()).contains(u"secret-signature"_s)) << refused.what();
}

TEST_F(VaultTransfersTest, FailedDownloadLeavesNoFileAndReportsItsStatus)
{
    peer.answerWith(200, "encrypted bytes");
    const QString target = dir.file(u"a/b/c/blob"_s);
    await(transfers.download(target, peer.url(u"/get/obj?sig=s"_s)));
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("encrypted bytes"));
    // Masking looks at the read bits of group and others alone: the downloaded file must be
    // readable by neither.
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    EXPECT_EQ(peer.requests()[0].headers().count("authorization"), 0u);

    for (const int status : {404, 500}) {
        peer.answerWith(status, R"({"error": "no"})");
        const QString failed = dir.file(u"x/failed"_s);
        // The error answers carry a body too, and that body must not end up as the downloaded
        // file.
        const TransferError e = transferFailureOf(transfers.download(failed, peer.url(u"/get/obj?sig=s"_s)));
        EXPECT_EQ(e.status(), status);
        EXPECT_FALSE(QFile::exists(failed)) << status;
    }

    // Nobody listening: no status.
    QTcpServer closed;
    // Listening and closing again yields a port that was just free, so the connection is refused
    // and there is no HTTP answer to take a status from.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    const QString refused = dir.file(u"refused"_s);
    const TransferError e =
        transferFailureOf(transfers.download(refused, u"http://127.0.0.1:%1/get?sig=s"_s.arg(port)));
    EXPECT_EQ(e.status(), std::nullopt);
    EXPECT_FALSE(QFile::exists(refused));
}

TEST_F(VaultTransfersTest, AddressesThatAreNotWebAddressesAreRefusedBeforeAnythingIsTouched)
{
    dir.write(u"victim"_s, "precious");
    dir.write(u"blob"_s, "encrypted bytes");
    const QString local = QUrl::fromLocalFile(dir.file(u"victim"_s)).toString();
    // Three schemes that are not web addresses, a web address without a host, and text without a
    // scheme.
    for (const QString &address : {local, u"data:,forged"_s, u"qrc:/x"_s, u"http:///no-host"_s, u"nonsense"_s}) {
        const TransferError upload = transferFailureOf(vaults.uploadFile(dir.file(u"blob"_s), {address, {}}));
        EXPECT_EQ(upload.status(), std::nullopt) << address.toStdString();
        const QString target = dir.file(u"downloaded"_s);
        const TransferError download = transferFailureOf(transfers.download(target, address));
        EXPECT_EQ(download.status(), std::nullopt) << address.toStdString();
        EXPECT_FALSE(QFile::exists(target)) << address.toStdString();
    }
    EXPECT_EQ(dir.read(u"victim"_s), "precious");
    EXPECT_TRUE(peer.requests().empty());
}

TEST_F(VaultTransfersTest, TransferWithoutProgressEndsAfterItsTimeOut)
{
    peer.neverAnswer();
    const QString target = dir.file(u"slow"_s);
    // The coroutine starts running here without being awaited, which leaves the test free to move
    // the clock while the transfer hangs.
    QCoro::Task<> download = transfers.download(target, peer.url(u"/get/obj?sig=s"_s));
    ASSERT_TRUE(ondrel::test::waitUntil([&] { return peer.requests().size() == 1; }));
    // The target is there during the transfer, so its absence at the end shows that it was
    // removed.
    EXPECT_TRUE(QFile::exists(target));

    clock.advance(179s);
    // Gives a time-out that fired too early the chance to end the task before the check; 179
    // seconds is one short of the limit.
    QCoreApplication::processEvents();
    EXPECT_FALSE(download.isReady());
    // 179 + 1 reaches the 180 seconds that the message has to name.
    clock.advance(1s);
    const TransferError e = transferFailureOf(std::move(download));
    EXPECT_EQ(e.status(), std::nullopt);
    EXPECT_TRUE(QString::fromUtf8(e.what()).contains(u"180"_s)) << e.what();
    EXPECT_FALSE(QFile::exists(target));
}

} // namespace
