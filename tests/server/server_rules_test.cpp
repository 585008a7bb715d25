// Small rules of the service that the HTTP tests reach only partly.
#include "server_fixture.h"

#include "domain/text_rules.h"
#include "http/json_io.h"
#include "util/secret_key_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace ondrel::server;

TEST(ServerRules, EmailNormalisation)
{
    struct Case
    {
        std::string raw;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"  Someone@Example.ORG\t", "someone@example.org"},
        {"a@b", "a@b"},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"@example.org", std::nullopt},
        {"someone@", std::nullopt},
        {"a@b@c", std::nullopt},
        {"two words@example.org", std::nullopt},
        {"x@example.org\r\nBcc: y@example.org", std::nullopt},
        {"x@example.org\nRCPT TO:<y@z>", std::nullopt},
        {"<x@example.org>", std::nullopt},
        {std::string(250, 'a') + "@b.cd", std::nullopt},
        {"\xff@example.org", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(normalizeEmail(c.raw), c.expected) << c.raw;
}

TEST(ServerRules, Utf8Length)
{
    EXPECT_EQ(utf8Length("abc"), 3u);
    EXPECT_EQ(utf8Length("жё好🎵"), 4u);
    EXPECT_EQ(utf8Length(""), 0u);
    for (const std::string bad : {std::string("\xc0\xaf"), std::string("\xed\xa0\x80"), std::string("\xe4\xbd"),
                                  std::string("\x80"), std::string("\xf4\x90\x80\x80")})
        EXPECT_FALSE(utf8Length(bad)) << bad.size();
}

TEST(ServerRules, JsonNesting)
{
    EXPECT_FALSE(jsonNestingExceeds(R"({"a":[[1]]})", 3));
    EXPECT_TRUE(jsonNestingExceeds(R"({"a":[[[1]]]})", 3));
    EXPECT_FALSE(jsonNestingExceeds(R"({"a":"[[[[[[\"[["})", 2)) << "brackets inside strings do not count";
}

TEST(ServerRules, SecretKeyFileIsMadeOnceAndMustStayPrivate)
{
    const auto dir = ondrel::servertest::makeTempDir("ondrel_key_");
    const auto file = dir / "keys" / "k.key";
    const std::string key = loadOrCreateSecretKey(file);
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(loadOrCreateSecretKey(file), key);
    struct stat st
    {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700);

    ::chmod(file.c_str(), 0644);
    EXPECT_THROW(loadOrCreateSecretKey(file), std::runtime_error) << "readable by others";
    ::chmod(file.c_str(), 0600);
    std::ofstream(file, std::ios::app) << "x";
    EXPECT_THROW(loadOrCreateSecretKey(file), std::runtime_error) << "wrong size";
    std::filesystem::remove_all(dir);
}
