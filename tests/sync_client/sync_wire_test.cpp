// The records of a sync exchange and the lenient reading of the service's answer.
#include "services/sync/sync_wire.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace ondrel::services;

namespace {

// Malformed text throws here, so a slip in a test's JSON shows up as an error instead of being
// read as an empty answer.
Json parse(const char *text) { return Json::parse(text); }

// Goes through both steps: strict parsing of the text, then the lenient reading by fromJson(). The
// leniency checked below belongs to the second step alone.
SyncResult read(const char *answer) { return SyncResult::fromJson(parse(answer)); }

TEST(SyncWireTest, OperationTypesMapToTheirWireTextsAndBackExactly)
{
    // The table is run in both directions, so each pair proves that writing and reading agree on
    // the same text.
    const std::vector<std::pair<SyncOperationType, const char *>> table = {
        {SyncOperationType::trackUpsert, "track_upsert"},
        {SyncOperationType::trackDelete, "track_delete"},
        {SyncOperationType::playlistUpsert, "playlist_upsert"},
        {SyncOperationType::playlistDelete, "playlist_delete"},
        {SyncOperationType::playlistItemAdd, "playlist_item_add"},
        {SyncOperationType::playlistItemRemove, "playlist_item_remove"}};
    for (const auto &[type, text] : table) {
        EXPECT_EQ(syncOperationTypeToApi(type), QLatin1String(text));
        EXPECT_EQ(syncOperationTypeFromApi(QLatin1String(text)), type);
    }
    // Unlike the download statuses, these texts must match to the letter: another letter case, a
    // blank at either end, an empty text and a name outside the table give no type.
    for (const char *other : {"Track_Upsert", " track_upsert", "track_upsert ", "", "track_storage_ready"})
        EXPECT_EQ(syncOperationTypeFromApi(QLatin1String(other)), std::nullopt) << other;
}

TEST(SyncWireTest, DownloadStatusesAreReadTrimmedInAnyCaseAndUnknownOtherwise)
{
    // Blanks at the ends and letter case are ignored, so "  PENDING_UPLOAD " is read as
    // pendingUpload. Inner characters still count: with a blank in place of the underscore the
    // text is unknown.
    const std::vector<std::pair<const char *, DownloadContentStatus>> table = {
        {"ready", DownloadContentStatus::ready},
        {"  PENDING_UPLOAD ", DownloadContentStatus::pendingUpload},
        {"Expired", DownloadContentStatus::expired},
        {"missing", DownloadContentStatus::missing},
        {"UNRECOVERABLE", DownloadContentStatus::unrecoverable},
        {"pending upload", DownloadContentStatus::unknown},
        {"", DownloadContentStatus::unknown},
        {"unknown", DownloadContentStatus::unknown}};
    for (const auto &[text, status] : table)
        EXPECT_EQ(downloadContentStatusFromApi(QLatin1String(text)), status) << text;
    // Gives the one spelling of a status, whatever the answer used; the exchange tests below
    // expect this form in their results.
    EXPECT_EQ(canonicalText(DownloadContentStatus::pendingUpload), QLatin1String("pending_upload"));
    EXPECT_EQ(canonicalText(DownloadContentStatus::unknown), QLatin1String("unknown"));
}

TEST(SyncWireTest, NumbersAndFlagsAreReadLeniently)
{
    // The two readers differ on text: asInt() accepts numbers only and gives 0 for the rest, while
    // asOptionalInt() also accepts a text holding a whole number and gives nothing when it cannot
    // read the value.
    struct IntCase
    {
        const char *json;
        qint64 asInt;
        std::optional<qint64> asOptionalInt;
    };
    // Fractions are cut towards zero, so -17.9 gives -17 and not -18. Text is trimmed but must be
    // a number to its end, which "4x" is not. 1e300 is held at the largest 64-bit value, since
    // converting a double beyond the range is undefined in C++.
    for (const IntCase &c :
         std::vector<IntCase>{{"17", 17, 17},
                              {"17.9", 17, 17},
                              {"-17.9", -17, -17},
                              {"\"17\"", 0, 17},
                              {"\" 42 \"", 0, 42},
                              {"\"4x\"", 0, std::nullopt},
                              {"true", 0, std::nullopt},
                              {"null", 0, std::nullopt},
                              {"[1]", 0, std::nullopt},
                              {"1e300", std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max()}}) {
        EXPECT_EQ(wire::asInt(parse(c.json)), c.asInt) << c.json;
        EXPECT_EQ(wire::asOptionalInt(parse(c.json)), c.asOptionalInt) << c.json;
    }

    // The two results belong to the two fallbacks. Rows where they differ are the values that
    // cannot be read as a flag; where they agree, the value itself decided.
    struct BoolCase
    {
        const char *json;
        bool withFalse;
        bool withTrue;
    };
    // Any number but zero counts as true. 0.5 shows that this must be decided before cutting the
    // fraction, which would turn it into 0 and so into false. An empty text is unreadable, not
    // false.
    for (const BoolCase &c : std::vector<BoolCase>{{"true", true, true},
                                                   {"false", false, false},
                                                   {"0", false, false},
                                                   {"0.5", true, true},
                                                   {"-3", true, true},
                                                   {"\" TRUE \"", true, true},
                                                   {"\"1\"", true, true},
                                                   {"\"False\"", false, false},
                                                   {"\"0\"", false, false},
                                                   {"\"maybe\"", false, true},
                                                   {"\"\"", false, true},
                                                   {"null", false, true},
                                                   {"{}", false, true}}) {
        // Without a second argument the fallback is false.
        EXPECT_EQ(wire::asBool(parse(c.json)), c.withFalse) << c.json;
        EXPECT_EQ(wire::asBool(parse(c.json), true), c.withTrue) << c.json;
    }
}

TEST(SyncWireTest, RequestWithNothingPendingHoldsOnlyCursorAndLimit)
{
    // The limit is not set here, so the 500 below is the default of the record. The lists are left
    // out rather than written as empty arrays.
    SyncRequest request;
    request.cursor = 41;
    EXPECT_EQ(request.toJson().dump(), R"({"cursor":41,"limit":500})");
}

TEST(SyncWireTest, RequestWritesItsListsInWireOrderAndLeavesEmptyOnesOut)
{
    // The members are filled in another order than they are written, so the text below proves that
    // toJson() sets the order. Comparing the dumped text checks order as well as content, which
    // comparing parsed values might not.
    SyncRequest request;
    request.cursor = 3;
    request.downloadFailures = {QStringLiteral("ff")};
    request.operations = {{SyncOperationType::playlistItemRemove, parse(R"({"playlist_uid":"p","track_uid":"t"})")}};
    request.uploaded = {{QStringLiteral("aa")}};
    request.wantDownloads = {QStringLiteral("bb"), QStringLiteral("cc")};
    EXPECT_EQ(request.toJson().dump(),
              R"({"cursor":3,"limit":500,"operations":[{"type":"playlist_item_remove","payload":)"
              R"({"playlist_uid":"p","track_uid":"t"}}],"uploaded":[{"content_sha256":"aa"}],)"
              R"("want_downloads":["bb","cc"],"download_failures":["ff"]})");

    // The same request is used again: emptied lists must vanish from the text, and the inventory
    // prefixes take their place between the limit and the wanted downloads.
    request.operations.clear();
    request.uploaded.clear();
    request.inventoryPrefixes = {QStringLiteral("0123456789ab")};
    EXPECT_EQ(request.toJson().dump(), R"({"cursor":3,"limit":500,"inventory_sha256_prefixes":["0123456789ab"],)"
                                       R"("want_downloads":["bb","cc"],"download_failures":["ff"]})");
}

TEST(SyncWireTest, MoreEventsFlagFallsBackToTheOlderMemberOnlyWhenUnreadable)
{
    // has_more_events decides whenever it can be read, so its false beats a true in has_more. With
    // "maybe" it is unreadable and has_more is used; if that is absent too, the result is false.
    // Both members get the lenient flag reading, so "1" counts as true.
    const std::vector<std::pair<const char *, bool>> table = {{R"({"has_more":"1"})", true},
                                                              {R"({"has_more_events":false,"has_more":true})", false},
                                                              {R"({"has_more_events":"maybe","has_more":true})", true},
                                                              {R"({"has_more_events":"maybe"})", false},
                                                              {R"({"has_more_events":1})", true},
                                                              {R"({})", false}};
    for (const auto &[answer, expected] : table)
        EXPECT_EQ(read(answer).hasMoreEvents, expected) << answer;
}

TEST(SyncWireTest, CursorsAreReadAsIntegersOnly)
{
    // Cursors follow the reading that accepts numbers only: 17.9 is cut to 17, but the text "17"
    // gives 0, just like an absent member.
    const SyncResult result = read(R"({"next_cursor":17.9,"latest_cursor":"17","applied_ops":3})");
    EXPECT_EQ(result.nextCursor, 17);
    EXPECT_EQ(result.latestCursor, 0);
    EXPECT_EQ(read("{}").nextCursor, 0);
}

TEST(SyncWireTest, ListsDropElementsOfAnotherKindAndAbsentMembersReadAsEmpty)
{
    // The elements 7 and "x" are no objects and are dropped, while {"id": "13"} is kept. Its id is
    // text and becomes 0, its type becomes empty and its payload an empty object.
    const SyncResult result = read(R"({
        "events": [7, {"id": 12.5, "type": "track_delete", "payload": {"track_uid": "t1"}}, "x",
                   {"id": "13"}],
        "uploaded_ready": ["aa", 5, null, "bb"],
        "republish_tasks": [[], {"content_sha256": "cc"}]
    })");
    // Fatal, because the lines below index into the list.
    ASSERT_EQ(result.events.size(), 2);
    EXPECT_EQ(result.events[0].id, 12);
    EXPECT_EQ(result.events[0].type, QLatin1String("track_delete"));
    EXPECT_EQ(result.events[0].payload, parse(R"({"track_uid":"t1"})"));
    EXPECT_EQ(result.events[1].id, 0);
    EXPECT_EQ(result.events[1].type, QString());
    EXPECT_EQ(result.events[1].payload, Json::object());
    // Dropping 5 and null leaves the other texts in their order.
    EXPECT_EQ(result.uploadedReady, (QStringList{QStringLiteral("aa"), QStringLiteral("bb")}));
    ASSERT_EQ(result.republishTasks.size(), 1);
    EXPECT_EQ(result.republishTasks[0].contentSha256, QLatin1String("cc"));
    // A task that lacks an upload intent is still kept and gets an empty one, so code using it
    // must check for an empty address.
    EXPECT_EQ(result.republishTasks[0].uploadIntent.uploadUrl, QString());
    EXPECT_TRUE(result.republishTasks[0].uploadIntent.headers.isEmpty());
    EXPECT_TRUE(result.downloadUrls.isEmpty());
    EXPECT_TRUE(result.downloadStatuses.isEmpty());

    const SyncResult empty = read("{}");
    EXPECT_TRUE(empty.events.isEmpty());
    EXPECT_TRUE(empty.uploadedReady.isEmpty());
    EXPECT_TRUE(empty.republishTasks.isEmpty());
}

TEST(SyncWireTest, UploadIntentHeaderValuesBecomeTextsInOrder)
{
    // Header values may come as numbers or flags, and 5 and true become "5" and "true".
    const SyncResult result = read(R"({"republish_tasks": [{"content_sha256": "aa", "upload_intent": {
        "upload_url": "http://127.0.0.1:9/blob?sig=1", "object_key": "k",
        "headers": {"x-count": 5, "x-flag": true, "Content-Type": "application/octet-stream"}}}]})");
    ASSERT_EQ(result.republishTasks.size(), 1);
    const UploadIntent &intent = result.republishTasks[0].uploadIntent;
    EXPECT_EQ(intent.uploadUrl, QLatin1String("http://127.0.0.1:9/blob?sig=1"));
    // A list of pairs is compared so that the order counts too: the headers stay as the answer
    // gave them, whereas sorting would put Content-Type first.
    const QList<QPair<QString, QString>> expected = {
        {QStringLiteral("x-count"), QStringLiteral("5")},
        {QStringLiteral("x-flag"), QStringLiteral("true")},
        {QStringLiteral("Content-Type"), QStringLiteral("application/octet-stream")}};
    EXPECT_EQ(intent.headers, expected);
}

TEST(SyncWireTest, DownloadUrlsWithoutAUsableUrlOrReadyStatusBecomeStatuses)
{
    // An entry counts as a download only with a non-blank address and a status that is ready or
    // absent. A1 has a blank address and no status and becomes missing; d4 is ready but has no
    // address; f6 has an address but an unknown status. These three and c3 go to the status list.
    // The entry with a blank hash belongs to neither list.
    const SyncResult result = read(R"({"download_urls": [
        {"content_sha256": "A1", "download_url": " "},
        {"content_sha256": "b2", "download_url": " http://h/b2 ", "expires_in": 900,
         "relative_path": "Rock/b2.mp3", "metadata_ciphertext": "c", "metadata_nonce": "n"},
        {"content_sha256": "c3", "status": " PENDING_UPLOAD ", "retry_after_seconds": "30"},
        {"content_sha256": "d4", "status": "ready"},
        {"content_sha256": "e5", "status": "Ready", "download_url": "http://h/e5", "retry_after_seconds": 2.7},
        {"content_sha256": "f6", "status": "gone", "download_url": "http://h/f6"},
        {"content_sha256": "  ", "status": "missing"}
    ]})");
    ASSERT_EQ(result.downloadUrls.size(), 2);
    EXPECT_EQ(result.downloadUrls[0].contentSha256, QLatin1String("b2"));
    EXPECT_EQ(result.downloadUrls[0].status, QLatin1String("ready"));
    // The blanks around the address were trimmed, and the absent status of b2 counts as ready.
    EXPECT_EQ(result.downloadUrls[0].downloadUrl, QStringLiteral("http://h/b2"));
    EXPECT_EQ(result.downloadUrls[0].relativePath, QStringLiteral("Rock/b2.mp3"));
    EXPECT_EQ(result.downloadUrls[0].metadataCiphertext, QStringLiteral("c"));
    EXPECT_EQ(result.downloadUrls[0].metadataNonce, QStringLiteral("n"));
    EXPECT_EQ(result.downloadUrls[0].retryAfterSeconds, std::nullopt);
    EXPECT_EQ(result.downloadUrls[1].contentSha256, QLatin1String("e5"));
    EXPECT_EQ(result.downloadUrls[1].status, QLatin1String("ready"));
    // The wait is read as an optional number: 2.7 is cut to 2 here, and the text "30" of c3 gives
    // 30 below.
    EXPECT_EQ(result.downloadUrls[1].retryAfterSeconds, 2);

    struct Expected
    {
        const char *hash;
        const char *status;
        std::optional<qint64> retryAfter;
    };
    // Entries keep the order of the answer, and the hash keeps its spelling, so "A1" is not turned
    // into lower case.
    const std::vector<Expected> expected = {{"A1", "missing", std::nullopt},
                                            {"c3", "pending_upload", 30},
                                            {"d4", "ready", std::nullopt},
                                            {"f6", "unknown", std::nullopt}};
    // The sizes must agree before the loop, which indexes the result by the positions of the
    // expected rows. The cast avoids comparing a signed with an unsigned number.
    ASSERT_EQ(result.downloadStatuses.size(), qsizetype(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(result.downloadStatuses[i].contentSha256, QLatin1String(expected[i].hash)) << i;
        EXPECT_EQ(result.downloadStatuses[i].status, QLatin1String(expected[i].status)) << i;
        EXPECT_EQ(result.downloadStatuses[i].retryAfterSeconds, expected[i].retryAfter) << i;
    }
}

TEST(SyncWireTest, LaterStatusForTheSameHashReplacesTheEarlierOneAndKeepsItsPosition)
{
    // Statuses from download_urls come first, then those of the status list are merged in. " AA11
    // " matches "aa11" once blanks and letter case are ignored, so it replaces the entry at
    // position 0, and the spelling of the later entry is kept. The text "x" and the entry with an
    // empty hash are dropped.
    const SyncResult result = read(R"({
        "download_urls": [{"content_sha256": "aa11", "status": "expired"},
                          {"content_sha256": "bb22", "status": "missing"}],
        "download_statuses": [{"content_sha256": " AA11 ", "status": "Unrecoverable"},
                              "x",
                              {"content_sha256": "cc33"},
                              {"content_sha256": "", "status": "ready"}]
    })");
    // Two from the first list plus cc33; the repeated hash adds no entry.
    ASSERT_EQ(result.downloadStatuses.size(), 3);
    EXPECT_EQ(result.downloadStatuses[0].contentSha256, QLatin1String(" AA11 "));
    EXPECT_EQ(result.downloadStatuses[0].status, QLatin1String("unrecoverable"));
    EXPECT_EQ(result.downloadStatuses[1].contentSha256, QLatin1String("bb22"));
    EXPECT_EQ(result.downloadStatuses[2].contentSha256, QLatin1String("cc33"));
    // An entry of the status list without a status is kept as unknown, whereas one in
    // download_urls without a usable address became missing above.
    EXPECT_EQ(result.downloadStatuses[2].status, QLatin1String("unknown"));
}

TEST(SyncWireTest, TheFirstPresentStatusListIsTheOneRead)
{
    // The order of preference is download_statuses, want_download_statuses, download_states. A
    // null member counts as absent, so the last row goes on to the next name.
    const std::vector<std::pair<const char *, const char *>> table = {
        {R"({"want_download_statuses":[{"content_sha256":"w","status":"missing"}],
             "download_states":[{"content_sha256":"s","status":"missing"}]})",
         "w"},
        {R"({"download_states":[{"content_sha256":"s","status":"missing"}]})", "s"},
        {R"({"download_statuses":[{"content_sha256":"d","status":"missing"}],
             "want_download_statuses":[{"content_sha256":"w","status":"missing"}]})",
         "d"},
        {R"({"download_statuses":null,"download_states":[{"content_sha256":"s","status":"missing"}]})", "s"}};
    for (const auto &[answer, hash] : table) {
        const SyncResult result = read(answer);
        // Exactly one entry also shows that the lists are not merged: in the first and third rows
        // a second list is there but is not read.
        ASSERT_EQ(result.downloadStatuses.size(), 1) << answer;
        EXPECT_EQ(result.downloadStatuses[0].contentSha256, QLatin1String(hash)) << answer;
    }
}

TEST(SyncWireTest, MemberOfAnUncoveredKindMakesTheAnswerUnreadable)
{
    // A single list element of the wrong kind is dropped, but a member of the wrong kind fails the
    // whole answer. Absence is still fine: an event without type or payload is read with empty
    // values, while a type of 7 or a payload of [] throws. The last sample is an array where the
    // answer itself must be an object.
    for (const char *answer :
         {R"({"events":{}})", R"({"events":"none"})", R"({"events":[{"id":1,"type":"track_delete","payload":[]}]})",
          R"({"events":[{"id":1,"type":7,"payload":{}}]})", R"({"uploaded_ready":"aa"})",
          R"({"republish_tasks":[{"upload_intent":"x"}]})", R"({"republish_tasks":[{"upload_intent":{"headers":[]}}]})",
          R"({"download_urls":{"a":1}})", R"({"download_urls":[{"content_sha256":"a","download_url":5}]})",
          R"({"download_statuses":{"a":1}})", R"([1,2])"}) {
        // These samples are all well-formed JSON, so the exception comes from reading the members
        // and not from parsing the text.
        EXPECT_THROW(read(answer), WireFormatError) << answer;
    }
}

} // namespace
