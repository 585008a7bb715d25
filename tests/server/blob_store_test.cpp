#include "signing/blob_urls.h"
#include "signing/url_signer.h"
#include "storage/folder_blob_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace ondrel::server;

namespace {

const std::string kHash(64, 'a');

struct TempFolder
{
    TempFolder()
    {
        char pattern[] = "/tmp/ondrel_blob_test_XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempFolder() { fs::remove_all(path); }
    fs::path path;
};

std::string readAll(BlobReader &reader)
{
    std::string out(reader.size(), '\0');
    std::size_t got = 0;
    while (got < out.size()) {
        const auto n = reader.read(got, out.data() + got, out.size() - got);
        if (n == 0)
            break;
        got += n;
    }
    out.resize(got);
    return out;
}

std::multimap<std::string, std::string> queryOf(const std::string &url)
{
    std::multimap<std::string, std::string> params;
    std::string query = url.substr(url.find('?') + 1);
    std::size_t start = 0;
    while (start <= query.size()) {
        const auto end = std::min(query.find('&', start), query.size());
        const auto part = query.substr(start, end - start);
        const auto eq = part.find('=');
        params.emplace(part.substr(0, eq), eq == std::string::npos ? "" : part.substr(eq + 1));
        start = end + 1;
    }
    return params;
}

} // namespace

TEST(FolderBlobStore, AnUploadIsInvisibleUntilCommittedAndGoneWhenAbandoned)
{
    TempFolder folder;
    FolderBlobStore store(folder.path);
    const auto key = objectKeyFor("vault-1", kHash);
    {
        auto writer = store.create(key);
        writer->write("NVB2", 4);
        writer->write(std::string(5000, 'x').data(), 5000);
        EXPECT_FALSE(store.head(key, 4));
        EXPECT_EQ(store.open(key), nullptr);
    } // abandoned: nothing stored, nothing left in the incoming folder
    EXPECT_FALSE(store.head(key, 4));
    EXPECT_TRUE(fs::is_empty(folder.path / "incoming"));

    auto writer = store.create(key);
    writer->write("NVB2", 4);
    writer->write("body", 4);
    writer->commit();
    EXPECT_EQ(store.head(key, 4), (BlobHead{8, "NVB2"}));
    auto reader = store.open(key);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(readAll(*reader), "NVB2body");

    store.removeVault("vault-1");
    EXPECT_FALSE(store.head(key, 4));
}

TEST(FolderBlobStore, AStoreOpeningOnASharedFolderRemovesLeftoversButNotUploadsInProgress)
{
    TempFolder folder;
    FolderBlobStore first(folder.path);
    const auto key = objectKeyFor("vault-1", kHash);
    auto receiving = first.create(key);
    receiving->write("NVB2", 4);
    std::ofstream(folder.path / "incoming" / "partial") << "what a crashed process left";

    // Another service process starting on the same folder (a store of its own: the lock
    // belongs to the open file, as between processes).
    FolderBlobStore second(folder.path);
    EXPECT_FALSE(fs::exists(folder.path / "incoming" / "partial"));
    ASSERT_EQ(std::distance(fs::directory_iterator(folder.path / "incoming"), fs::directory_iterator()), 1);

    receiving->write("rest", 4);
    receiving->commit();
    EXPECT_EQ(second.head(key, 4), (BlobHead{8, "NVB2"}));
    EXPECT_TRUE(fs::is_empty(folder.path / "incoming"));
}

TEST(FolderBlobStore, KeysThatCouldLeaveTheFolderAreRefused)
{
    TempFolder folder;
    FolderBlobStore store(folder.path);
    for (const std::string &key : std::vector<std::string>{
             "encrypted/../../etc/passwd", "encrypted/v/../" + kHash, "/etc/passwd", "encrypted//" + kHash,
             "encrypted/v/" + kHash + "/x", "encrypted/v/" + kHash + std::string(1, '\0'),
             "encrypted/v/" + std::string(64, 'A'), "encrypted/v%2F../" + kHash, "plain/v/" + kHash,
             "encrypted/" + std::string(65, 'v') + "/" + kHash}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(isValidObjectKey(key));
        EXPECT_THROW(store.create(key), std::invalid_argument);
        EXPECT_THROW(store.open(key), std::invalid_argument);
    }
    EXPECT_TRUE(isValidObjectKey(objectKeyFor("0b9c-A_z", kHash)));
}

TEST(UrlSigner, RefusesTamperedExpiredAndWrongMethodUrls)
{
    const UrlSigner signer(std::string(32, 'k'));
    const BlobUrls urls(
        signer, [] { return std::string("http://127.0.0.1:1/"); }, 600);
    const auto key = objectKeyFor("vault", kHash);
    const auto put = queryOf(urls.uploadUrl("acct", key, 1035, 1000));
    ASSERT_TRUE(signer.verify("PUT", key, put, 1000));

    auto with = [&](const char *name, const std::string &value) {
        auto params = put;
        params.erase(name);
        params.emplace(name, value);
        return params;
    };
    auto sig = put.find("s")->second;
    sig[0] = sig[0] == '0' ? '1' : '0';
    struct Case
    {
        const char *what;
        std::string method;
        std::string key;
        std::multimap<std::string, std::string> params;
        std::int64_t now;
    };
    const std::vector<Case> refused = {
        {"expired", "PUT", key, put, 1601},
        {"other method", "GET", key, put, 1000},
        {"other object", "PUT", objectKeyFor("vault", std::string(64, 'b')), put, 1000},
        {"larger size", "PUT", key, with("n", "999999"), 1000},
        {"later expiry", "PUT", key, with("e", "99999"), 1000},
        {"other account", "PUT", key, with("a", "other"), 1000},
        {"tampered signature", "PUT", key, with("s", sig), 1000},
        {"no signature", "PUT", key, with("s", ""), 1000},
        {"method swapped in query", "GET", key, with("m", "GET"), 1000},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(signer.verify(c.method, c.key, c.params, c.now));
    }
    auto twice = put;
    twice.emplace("s", put.find("s")->second);
    EXPECT_FALSE(signer.verify("PUT", key, twice, 1000));
}
