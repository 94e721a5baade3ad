#include "fs/readings_across.h"
#include "fs/target_names.h"
#include "support/recovery.h"

namespace morvask {
namespace {

TEST(ListTexts, NoonIsPmAndSizesAreComparedUnrounded)
{
    for (const auto& [hour, text] :
         {std::pair{0, "00:05 AM"}, {11, "11:05 AM"}, {12, "12:05 PM"}, {13, "01:05 PM"}})
        EXPECT_EQ(toUtf8(dateText({2021, 3, 7, hour, 5})), std::string("03/07/2021  ") + text);
    for (const auto& [bytes, text] : {std::pair{KiB - 1, "1023 Bytes"},
                                      {MiB - 1, "1024.00 KB"},
                                      {MiB, "1.00 MB"},
                                      {5 * GiB / 2, "2.50 GB"}})
        EXPECT_EQ(toUtf8(sizeText(bytes)), text);
}

TEST(SafeName, IsAlwaysOneUsableComponent)
{
    const std::vector<std::pair<Text, std::string>> cases{
        {u"../../x", ".._.._x"},
        {u"..", "_.."},
        {u" . ", "_."},
        {u"", "_"},
        {Text(u"a\0b\nc\\d", 7), "a_b_c_d"},
        {Text{0xDC00, u'.', u'c'}, "\uFFFD.c"},
        {Text(255, u'日') + u".jpeg", toUtf8(Text(83, u'日')) + ".jpeg"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(safeName(name), expected);
    EXPECT_EQ(safeName(Text(251, u'n') + u".txt", " (2)"), std::string(247, 'n') + " (2).txt");
}

class ExtentCopy : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(volume.openSource(std::make_unique<MemorySource>(ByteView::of(stored))).opened);
    }

    /// Whether it was copied whole; where not, it says so.
    bool copiesCompletely()
    {
        const SaveResult saved = copyExtents(file, sink, progress);
        EXPECT_EQ(saved.doubt.empty(), saved.isComplete()) << toUtf8(saved.doubt);
        return saved.isComplete();
    }

    std::string stored = filler(8 * KiB);
    FlatReader volume;
    FileData file{.extents = {volume, stored.size()}};
    StringSink sink;
    Progress progress;
};

TEST_F(ExtentCopy, UnreadableDataIsZerosInItsOwnPlace)
{
    file.size = 3000;
    file.extents.addData(7 * KiB, 2 * KiB);
    file.extents.addData(0, KiB);
    EXPECT_FALSE(copiesCompletely());
    EXPECT_EQ(sink.bytes, stored.substr(7 * KiB) + std::string(KiB, '\0') + stored.substr(0, 952));
}

TEST_F(ExtentCopy, HolesAndUninitialisedBytesAreNotWritten)
{
    file.size = MiB + KiB;
    file.initializedSize = MiB + 10;
    file.extents.addHole(MiB);
    file.extents.addData(0, KiB);
    EXPECT_TRUE(copiesCompletely());
    EXPECT_EQ(sink.bytesWritten, 10U);
    EXPECT_EQ(sink.bytes.size(), file.size);
}

TEST_F(ExtentCopy, NoForgedFileOutgrowsItsVolume)
{
    file.size = beyondAnyDisk;
    for (int repeat = 0; repeat < 1000; ++repeat)
        file.extents.addData(0, 8 * KiB);
    EXPECT_FALSE(copiesCompletely());
    EXPECT_EQ(sink.bytes, stored);
}

TEST_F(ExtentCopy, NothingIsWrittenBeyondWhatAForgedFileKeeps)
{
    file.size = beyondAnyDisk;
    file.compression = Compression{4 * KiB, [](ByteView /*input*/, MutableBytes /*output*/) { return true; }};
    file.extents.addData(0, KiB);
    file.extents.addMissing(20 * KiB);
    EXPECT_FALSE(copiesCompletely());
    EXPECT_EQ(sink.bytesWritten, 4 * KiB);
    EXPECT_EQ(sink.bytes.size(), 4 * KiB);
}

TEST_F(ExtentCopy, ATableThatRepeatsItsDataIsReadOnce)
{
    for (const std::uint64_t start : {2 * KiB, 0 * KiB, 3 * KiB, 1 * KiB})
        file.extents.addData(start, 2 * KiB);
    EXPECT_EQ(file.extents.withoutRepeats().storedBytes(), 4 * KiB);
    EXPECT_EQ(file.extents.withoutRepeats().size(), 8 * KiB);
}

/// The overwrite check of a volume of 100 bytes, which files claim a stretch each of.
struct Claims {
    FlatReader volume;
    OverwriteCheck check;

    Extents stretch(std::uint64_t start, std::uint64_t length) const
    {
        Extents extents(volume, 100);
        extents.addData(start, length);
        return extents;
    }
    Tenure claim(const Tenure& tenure, std::uint64_t start, std::uint64_t length)
    {
        check.addClaim(tenure, stretch(start, length));
        return tenure;
    }
};

bool isContested(const OverwriteCheck& check, const Tenure& tenure)
{
    return !check.doubtsAbout(tenure).empty();
}

std::vector<OverwriteCheck::Doubt> doubtsOf(const OverwriteCheck& check, const Tenure& tenure)
{
    const auto doubts = check.doubtsAbout(tenure);
    return {doubts.begin(), doubts.end()};
}

struct Claimant {
    Tenure tenure;
    std::uint64_t start;
    std::uint64_t length;
    bool isContested;
};

void expectContested(const std::vector<Claimant>& files)
{
    Claims claims;
    for (const Claimant& file : files)
        claims.claim(file.tenure, file.start, file.length);
    OverwriteCheck& check = claims.check;
    check.settle();
    for (const Claimant& file : files)
        EXPECT_EQ(isContested(check, file.tenure), file.isContested) << file.tenure.identity;
}

TEST(OverwriteCheck, AClusterBelongsToItsStrongestClaimant)
{
    expectContested({
        {{1, 5}, 0, 10, true},
        {{2, 6}, 9, 2, false},
        {{3, 1}, 11, 5, false}, // the later wins; touching is no overlap
        {{4, 9}, 25, 1, true},
        {{5}, 20, 10, false}, // a live file always wins
        {{6, 0}, 40, 5, true},
        {{7, 0}, 42, 5, true}, // equals both lose
        {{8, 0}, 50, 5, false},
        {{8}, 50, 5, false}, // two records of one file
    });
}

TEST(OverwriteCheck, AFileThatMayNotHaveLainInOneRunWasWrittenOverTheFilesBehindIt)
{
    const auto deleted = [](std::uint64_t identity, std::uint64_t from, std::uint64_t until = 0) {
        return Tenure{identity, 0, from, until};
    };
    const auto assumedRun = [](std::uint64_t identity, std::uint64_t until) {
        return Tenure{identity, 0, until, until, true};
    };
    expectContested({
        // Its ten bytes lay in 0 to 2 and 8 to 16.
        {assumedRun(1, 110), 0, 10, true},
        {{2}, 2, 6, false},
        {deleted(3, 50), 10, 2, true},  // older
        {deleted(4, 120), 12, 2, true}, // dated after it, as any writer may date a file
        {deleted(5, 0), 14, 1, true},   // of no known time
        {deleted(6, 50), 16, 4, false}, // beyond its reach
        // An unbroken run reaches nothing behind it.
        {assumedRun(7, 110), 30, 5, false},
        {deleted(8, 50), 35, 5, false},
        // Nothing is newer than a file of no known time.
        {assumedRun(9, 0), 60, 4, true},
        {{10}, 61, 1, false},
        {deleted(11, 200), 64, 2, true},
        // A file dated after it may have been written over it, or stood in its way all the same.
        {assumedRun(15, 110), 80, 6, true},
        {{16, Tenure::certain, 200}, 82, 2, false},
        {deleted(17, 50), 86, 2, true},
        // A file whose run is known is not in doubt for lying across a live one.
        {deleted(12, 10, 10), 70, 4, true},
        {{13}, 71, 1, false},
        {deleted(14, 5), 74, 2, false},
    });
}

/// A deleted file assumed to lie in the ten bytes from 10 on, whose first bytes a live file took since. That
/// file's chain took what follows there later still, so a run that crosses only that may well have lain in
/// one run; one that crosses what that file took before, or another file, may have gone around it and on over
/// the deleted file behind it, whose start stands. Where the live file took all of the run and more, a
/// deleted file inside the run may have stood in its way; behind it, none did. What the live file's chain
/// stepped over behind the run's first cluster was in use while it was written, once the run was gone, and
/// holds nothing of the run: what it stepped over in front of that may.
TEST(OverwriteCheck, WhatTheFileThatTookARunsFirstClusterTookAfterItStoodInNoWayOfTheRun)
{
    struct Case {
        const char* name;
        /// The live file's pieces, in the order of its chain.
        std::vector<std::pair<std::uint64_t, std::uint64_t>> chain;
        bool isOtherInTheWay;
        bool isDeletedInside;
        bool isBehindReached;
    };
    for (const Case& test : {
             Case{"its chain on from there", {{30, 5}, {10, 4}, {16, 2}}, false, false, false},
             Case{"another file in the way too", {{30, 5}, {10, 4}, {16, 2}}, true, false, true},
             Case{"its chain in front of there", {{16, 2}, {10, 4}}, false, false, true},
             Case{"its chain over all of the run", {{10, 12}}, false, false, false},
             Case{"its chain over a deleted file inside", {{10, 12}}, false, true, true},
             Case{"its chain then stepping over the file behind",
                  {{30, 5}, {10, 4}, {16, 2}, {26, 2}},
                  true,
                  false,
                  false},
             Case{"its chain stepping over the file behind first",
                  {{16, 2}, {26, 2}, {10, 4}},
                  false,
                  false,
                  true},
         }) {
        Claims claims;
        OverwriteCheck& check = claims.check;
        Tenure run{1, 0, 100, 100, true};
        run.owner = 101;
        claims.claim(run, 10, 10);
        Extents live(claims.volume, 100);
        for (const auto& [start, length] : test.chain)
            live.addData(start, length);
        check.addClaim({2}, live);
        if (test.isOtherInTheWay)
            claims.claim({3}, 14, 1);
        if (test.isDeletedInside)
            claims.claim({5, 0, 50, 50}, 15, 2);
        Tenure behind{4, 0, 50, 50};
        behind.owner = 104;
        claims.claim(behind, 22, 2);
        check.settle([](std::uint64_t /*file*/, std::uint64_t /*writer*/) { return true; });

        EXPECT_EQ(isContested(check, behind), test.isBehindReached) << test.name;
        EXPECT_TRUE(isContested(check, run)) << test.name;
    }
}

/// A deleted file assumed to lie in the ten bytes from 0 on, whose first bytes a newer file holds, and which
/// crosses an older one: it cannot have lain there in one run, and so may have taken the free bytes behind it
/// up to 14. That alone is weaker evidence than a claim on the same bytes.
TEST(OverwriteCheck, TheReachOfAFileInPiecesIsEvidenceOfItsOwn)
{
    using Kind = OverwriteCheck::Doubt::Kind;
    using Doubts = std::vector<OverwriteCheck::Doubt>;
    Claims claims;
    const auto claim = [&claims](Tenure tenure, std::uint64_t start, std::uint64_t length) {
        tenure.owner = tenure.identity + 100;
        return claims.claim(tenure, start, length);
    };
    OverwriteCheck& check = claims.check;
    const Tenure inPieces = claim({1, 0, 100, 100, true}, 0, 10);
    claim({2, Tenure::certain, 200, 200}, 0, 2);
    claim({3, Tenure::certain, 50, 60}, 4, 2);
    const Tenure reached = claim({4, 0, 50, 60}, 12, 1);
    const Tenure alsoClaimed = claim({5, 0, 50, 60}, 13, 1);
    claim({8, 0, 50, 60}, 13, 1);
    const Tenure newer = claim({6, 0, 150, 150}, 10, 1);
    const Tenure beyond = claim({7, 0, 50, 60}, 20, 2);
    // Its first bytes would vouch only for the first of its stretches.
    Extents twoStretches = claims.stretch(11, 1);
    twoStretches.addData(30, 1);
    const Tenure inTwoStretches{9, 0, 50, 60};
    check.addClaim(inTwoStretches, twoStretches);
    check.settle();

    // A live file holds its first bytes, which no first bytes of its own can answer.
    EXPECT_EQ(doubtsOf(check, inPieces), (Doubts{{Kind::sharedCluster}}));
    EXPECT_EQ(doubtsOf(check, reached), (Doubts{{Kind::reached, 101, true}}));
    EXPECT_EQ(doubtsOf(check, alsoClaimed),
              (Doubts{{Kind::sharedCluster, 108, false}, {Kind::reached, 101, true}}));
    // A date is only what a file's writer set: one dated after the file in pieces is in doubt all the same.
    EXPECT_EQ(doubtsOf(check, newer), (Doubts{{Kind::reached, 101, true}}));
    EXPECT_EQ(doubtsOf(check, beyond), Doubts());
    EXPECT_EQ(doubtsOf(check, inTwoStretches), (Doubts{{Kind::reached, 101, false}}));
}

/// A deleted file assumed to lie in the two bytes from 9 on, whose first byte a live file took since, and a
/// deleted file that begins at 10 and goes on behind it, whose start stood in its way. It may have gone on
/// around that one and reached its later bytes, but it passed its first byte on the way: had it written
/// over that file, it would have taken that byte first, and so the file's own first bytes settle both doubts.
TEST(OverwriteCheck, TheStartOfAFileBegunInsideTheRunOfAFileInPiecesVouchesForWhatThatMayHaveReached)
{
    using Kind = OverwriteCheck::Doubt::Kind;
    Claims claims;
    OverwriteCheck& check = claims.check;
    Tenure inPieces{1, 0, 100, 100, true};
    inPieces.owner = 101;
    claims.claim(inPieces, 9, 2);
    claims.claim({2}, 9, 1);
    const Tenure begunInside = claims.claim({3, 0, 50, 50}, 10, 7);
    check.settle([](std::uint64_t /*file*/, std::uint64_t /*writer*/) { return true; });

    EXPECT_EQ(
        doubtsOf(check, begunInside),
        (std::vector<OverwriteCheck::Doubt>{{Kind::sharedCluster, 101, true}, {Kind::reached, 101, true}}));
}

/// Nine deleted files at 1 to 9, ten bytes long each, and one at 10 that runs on over the deleted file at 40:
/// only that one lies across it, and the doubt names it, however many ended in front of it.
TEST(OverwriteCheck, OnlyTheFilesThatLieAcrossAFileAreWeighedAgainstIt)
{
    Claims claims;
    const auto claim = [&claims](std::uint64_t identity, std::uint64_t start, std::uint64_t length) {
        Tenure tenure{identity, 0};
        tenure.owner = identity + 100;
        return claims.claim(tenure, start, length);
    };
    for (std::uint64_t start = 1; start <= 9; ++start)
        claim(start, start, 10);
    claim(10, 10, 40);
    const Tenure across = claim(11, 40, 5);
    claims.check.settle();

    EXPECT_EQ(doubtsOf(claims.check, across),
              (std::vector<OverwriteCheck::Doubt>{{OverwriteCheck::Doubt::Kind::sharedCluster, 110, true}}));
}

/// Where more files in pieces may have reached a file than are weighed one by one, none is named, but all of
/// them began in front of it, so that its own start still settles the doubt.
TEST(OverwriteCheck, ManyFilesInPiecesThatMayHaveReachedAFileAllBeganInFrontOfIt)
{
    Claims claims;
    OverwriteCheck& check = claims.check;
    // Each is read around the live file from 13 to 19, and those begun from 3 on go on over 20.
    claims.claim({100, Tenure::certain, 50, 60}, 13, 6);
    for (std::uint64_t start = 1; start <= 12; ++start) {
        Tenure inPieces{start, 0, 100, 100, true};
        inPieces.owner = start + 100;
        claims.claim(inPieces, start, 12);
    }
    const Tenure reached = claims.claim({200, 0, 50, 60}, 20, 1);
    check.settle();

    EXPECT_EQ(doubtsOf(check, reached), (std::vector<OverwriteCheck::Doubt>{
                                            {OverwriteCheck::Doubt::Kind::reached, std::nullopt, true}}));
}

/// Each doubt names the deleted file that may have written over the one in doubt, and says whether that
/// file's first bytes can settle it: only where the other one begins in front of its first cluster.
TEST(OverwriteCheck, ADoubtNamesTheDeletedFileThatMayHaveWrittenOverIt)
{
    using Kind = OverwriteCheck::Doubt::Kind;
    using Doubts = std::vector<OverwriteCheck::Doubt>;
    Claims claims;
    const auto claim = [&claims](std::uint64_t identity, std::uint64_t rank, std::uint64_t start,
                                 std::uint64_t length) {
        Tenure tenure{identity, rank};
        tenure.owner = identity + 100;
        return claims.claim(tenure, start, length);
    };
    OverwriteCheck& check = claims.check;
    const Tenure inFront = claim(1, 0, 0, 10);
    const Tenure behind = claim(2, 0, 5, 10);
    claim(3, Tenure::certain, 20, 10);
    const Tenure underLive = claim(4, 0, 25, 10);
    check.addTableMarks(claims.stretch(40, 5));
    const Tenure underMark = claim(5, 0, 40, 10);
    const Tenure sameStart = claim(6, 0, 60, 5);
    const Tenure sameStartLonger = claim(7, 0, 60, 10);
    check.settle();

    const auto doubts = [&check](const Tenure& tenure) {
        const auto found = check.doubtsAbout(tenure);
        return Doubts(found.begin(), found.end());
    };
    EXPECT_EQ(doubts(behind), (Doubts{{Kind::sharedCluster, 101, true}}));
    EXPECT_EQ(doubts(inFront), (Doubts{{Kind::sharedCluster, 102, false}}));
    EXPECT_EQ(doubts(underLive), (Doubts{{Kind::sharedCluster}}));
    EXPECT_EQ(doubts(underMark), (Doubts{{Kind::markedInUse}}));
    EXPECT_EQ(doubts(sameStart), (Doubts{{Kind::sharedCluster, 107, false}}));
    EXPECT_EQ(doubts(sameStartLonger), (Doubts{{Kind::sharedCluster, 106, false}}));
}

/// Each deleted file that begins inside another and may have written over it raises a doubt of its own: its
/// own checksums may show that it lies elsewhere, and leave the doubt that the other raises standing. More
/// than a few raise one for all of them, which neither their checksums nor the other's start settles.
TEST(OverwriteCheck, EachFileThatBeginsInsideAnotherIsADoubtOfItsOwn)
{
    using Kind = OverwriteCheck::Doubt::Kind;
    using Doubts = std::vector<OverwriteCheck::Doubt>;
    Claims claims;
    const auto claim = [&claims](std::uint64_t identity, std::uint64_t start, std::uint64_t length) {
        Tenure tenure{identity, 0};
        tenure.owner = identity + 100;
        return claims.claim(tenure, start, length);
    };
    const Tenure wide = claim(1, 0, 30);
    claim(2, 10, 5);
    claim(3, 20, 5);
    const Tenure crowded = claim(4, 40, 20);
    for (std::uint64_t inside = 0; inside < 10; ++inside)
        claim(10 + inside, 41 + inside, 1);
    claims.check.settle();
    EXPECT_EQ(doubtsOf(claims.check, wide),
              (Doubts{{Kind::sharedCluster, 102, false}, {Kind::sharedCluster, 103, false}}));
    const Doubts crowding = doubtsOf(claims.check, crowded);
    EXPECT_EQ(crowding.size(), 9U);
    EXPECT_EQ(crowding.back(), (OverwriteCheck::Doubt{Kind::sharedCluster}));
}

/// A deleted file assumed to lie in the ten bytes from 0 on, over a deleted file in its way. Had that one
/// still stood there when it was written, as its own start may show, it went around that one too, and
/// reached the deleted file behind: whether it was read around a live file at 2 to 6 or as the run that
/// nothing in use crosses.
TEST(OverwriteCheck, AFileReachesFurtherAroundADeletedFileInItsWayWhoseStartStands)
{
    struct Case {
        bool hasLiveFileInItsWay;
        std::uint64_t inItsWay;
        std::uint64_t behind;
    };
    for (const Case& layout : {Case{true, 8, 14}, Case{false, 6, 10}}) {
        for (const bool stood : {false, true}) {
            Claims claims;
            OverwriteCheck& check = claims.check;
            Tenure inPieces{1, 0, 100, 100, true};
            inPieces.owner = 101;
            claims.claim(inPieces, 0, 10);
            if (layout.hasLiveFileInItsWay)
                claims.claim({2, Tenure::certain, 50, 60}, 2, 4);
            Tenure inItsWay{3, 0, 50, 60};
            inItsWay.owner = 103;
            claims.claim(inItsWay, layout.inItsWay, 2);
            const Tenure behind = claims.claim({4, 0, 50, 60}, layout.behind, 2);
            std::vector<std::pair<std::uint64_t, std::uint64_t>> asked;
            check.settle([&](std::uint64_t file, std::uint64_t writer) {
                asked.emplace_back(file, writer);
                return stood;
            });

            const std::string name = std::to_string(layout.inItsWay) + (stood ? " stood" : " gone");
            EXPECT_EQ(asked, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{103, 101}})) << name;
            const auto doubts = check.doubtsAbout(behind);
            ASSERT_EQ(doubts.size(), stood ? 1U : 0U) << name;
            if (stood) {
                EXPECT_EQ(doubts.front(),
                          (OverwriteCheck::Doubt{OverwriteCheck::Doubt::Kind::reached, 101, true}));
            }
        }
    }
}

/// A deleted file assumed to lie in the ten bytes from 10 on, with a live file at 12 to 14 in its way.
TEST(OverwriteCheck, AFileInPiecesIsReadAroundTheFilesInItsWayThatAreNotNewer)
{
    struct Case {
        const char* name;
        Tenure inTheWay;
        bool isTableMark;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> path;
        /// When the deleted file in its path was written.
        std::uint64_t writtenOver = 40;
        /// Whether it may have gone on over the deleted file behind it: unless what stands in its way is
        /// what a folder took as it grew, it may have gone around that, whatever its date.
        bool reaches = true;
    };
    const Tenure older{2, Tenure::certain, 50, 60};
    Tenure grown = older;
    grown.grownFrom = 0;
    for (const Case& test : {
             Case{"older", older, false, {{10, 12}, {14, 22}}},
             // That one may have been there still when it was written.
             Case{"older, and a deleted file in its path of its own time",
                  older,
                  false,
                  {{10, 12}, {14, 22}},
                  100},
             Case{"of the same time", {2, Tenure::certain, 50, 100}, false, {{10, 12}, {14, 22}}},
             Case{"of no known time", {2, Tenure::certain}, false, {{10, 12}, {14, 22}}},
             Case{"known only to the table", {}, true, {{10, 12}, {14, 22}}},
             Case{"newer", {2, Tenure::certain, 101, 101}, false, {}},
             // It may have grown into the deleted file after it was deleted.
             Case{"a folder's later cluster", grown, false, {}, 40, false},
         }) {
        Claims claims;
        const auto claim = [&claims](const Tenure& tenure, std::uint64_t start, std::uint64_t length) {
            claims.claim(tenure, start, length);
        };
        OverwriteCheck& check = claims.check;
        Tenure deleted{1, 0, 100, 100, true};
        deleted.owner = 101;
        claim(deleted, 10, 10);
        const Extents inTheWay = claims.stretch(12, 2);
        if (test.isTableMark)
            check.addTableMarks(inTheWay);
        else
            check.addClaim(test.inTheWay, inTheWay);
        // Deleted files that it may have written over, and one written after it.
        claim({3, 0, test.writtenOver, test.writtenOver}, 20, 2);
        claim({4, 0, 120, 120}, 30, 2);
        check.settle();

        std::vector<std::pair<std::uint64_t, std::uint64_t>> path;
        for (const OverwriteCheck::Span& span : check.pathAround(deleted))
            path.emplace_back(span.begin, span.end);
        EXPECT_EQ(path, test.path) << test.name;
        // Read around the files in its way or as it lies, it may not be what was written.
        EXPECT_TRUE(isContested(check, deleted)) << test.name;
        // Had it been written over that one, it would have taken its first bytes too.
        using Doubts = std::vector<OverwriteCheck::Doubt>;
        const Doubts reached{{OverwriteCheck::Doubt::Kind::reached, 101, true}};
        EXPECT_EQ(doubtsOf(check, {3}), test.reaches ? reached : Doubts()) << test.name;
        EXPECT_FALSE(isContested(check, {4})) << test.name;
    }
}

/// Readings found where a file's own bytes led, and the files saved before them: each file that a reading
/// crosses is given once, however far in front of the crossing its stretch began, and a file's own reading
/// crosses none of its records.
TEST(ReadingsAcross, AReadingNamesEachFileSavedBeforeThatItCrossesOnce)
{
    const FlatReader volume;
    const auto stretches = [&](std::initializer_list<std::pair<std::uint64_t, std::uint64_t>> pieces) {
        Extents extents(volume, GiB);
        for (const auto& [start, length] : pieces)
            extents.addData(start, length);
        return extents;
    };
    ReadingsAcross across;
    across.keepSaved(1, 10, stretches({{0, 40 * MiB}}));
    across.keepSaved(2, 20, stretches({{50 * MiB, 4 * KiB}, {60 * MiB, 4 * KiB}}));
    across.keepSaved(3, 30, stretches({{70 * MiB, 4 * KiB}}));

    EXPECT_EQ(across.keepReading(40, stretches({{39 * MiB, 2 * MiB}, {60 * MiB, KiB}})),
              (std::vector<EntryId>{1, 2}));
    // Only the reading's first bytes count where only they are its own.
    EXPECT_EQ(across.keepReading(50, stretches({{80 * MiB, KiB}, {70 * MiB, KiB}}), KiB),
              std::vector<EntryId>());
    EXPECT_EQ(across.keepReading(60, stretches({{20 * MiB, KiB}, {70 * MiB, KiB}})),
              (std::vector<EntryId>{3}));
    across.keepSaved(4, 80, stretches({{90 * MiB, 4 * KiB}}));
    EXPECT_EQ(across.keepReading(80, stretches({{90 * MiB, KiB}})), std::vector<EntryId>());
    EXPECT_EQ(across.keepReading(90, stretches({{90 * MiB, KiB}})), (std::vector<EntryId>{4}));

    EXPECT_TRUE(across.crosses(70, stretches({{40 * MiB + 1, KiB}})));
    EXPECT_FALSE(across.crosses(70, stretches({{41 * MiB, KiB}})));
    EXPECT_FALSE(across.crosses(60, stretches({{20 * MiB, KiB}})));
}

/// A live file across the whole volume, under which each cluster holds a live file and a deleted one. Each
/// deleted file lies across every live file in front of it, and is not to be weighed against each of them:
/// weighed so, this pile took 17 s.
TEST(OverwriteCheck, FilesPiledOnOneAnotherAreWeighedOnce)
{
    constexpr std::uint64_t count = 200'000;
    constexpr std::uint64_t cluster = 512;
    const FlatReader volume;
    OverwriteCheck check;
    const auto claim = [&](const Tenure& tenure, std::uint64_t start) {
        Extents extents(volume, count * cluster);
        extents.addData(start, start == 0 ? count * cluster : cluster);
        check.addClaim(tenure, extents);
    };
    const Tenure everywhere{1, Tenure::certain, 5};
    claim(everywhere, 0);
    for (std::uint64_t index = 1; index < count; ++index) {
        claim({index * 2, Tenure::certain, 5}, index * cluster);
        claim({(index * 2) + 1, 0, 100, 100, true}, (index * cluster) + 1);
    }
    check.settle();
    EXPECT_FALSE(check.isSwamped());
    EXPECT_TRUE(isContested(check, {3}));
    EXPECT_TRUE(isContested(check, {(count * 2) - 1}));
}

} // namespace
} // namespace morvask
