#include "filetypes/checksums.h"
#include "support/recovery.h"

#include <zlib.h>

namespace morvask {
namespace {

constexpr std::size_t clusterSize = 4 * KiB;

/// A grey picture of noise, whose pixels deflate to some 40 KiB, and a private chunk of zeros that a save
/// may leave as a hole.
std::string picture()
{
    constexpr std::size_t side = 200;
    std::string rows;
    for (std::size_t row = 0; row < side; ++row)
        rows += '\0' + filler(side, static_cast<unsigned>(row));
    std::string packed(compressBound(rows.size()), '\0');
    uLongf packedSize = packed.size();
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
              reinterpret_cast<const Bytef*>(rows.data()), rows.size(), Z_BEST_COMPRESSION);
    packed.resize(packedSize);
    const std::string header = bigEndian(side, 4) + bigEndian(side, 4) + std::string("\x08\0\0\0\0", 5);
    return "\x89PNG\r\n\x1A\n" + pngChunk("IHDR", header) +
           pngChunk("zeRo", std::string(3 * clusterSize, '\0')) + pngChunk("IDAT", packed) +
           pngChunk("IEND", "");
}

/// A gzip member whose header carries every optional field, with its own CRC.
std::string gzipWithEveryField(std::string_view data)
{
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string extra = "AB\4\0xyzw";
    std::string name = "licence.txt";
    std::string comment = "kept for the tests";
    gz_header header{};
    header.extra = reinterpret_cast<Bytef*>(extra.data());
    header.extra_len = static_cast<uInt>(extra.size());
    header.name = reinterpret_cast<Bytef*>(name.data());
    header.comment = reinterpret_cast<Bytef*>(comment.data());
    header.hcrc = 1;
    deflateSetHeader(&stream, &header);
    std::string packed(deflateBound(&stream, data.size()) + 256, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_out = static_cast<uInt>(packed.size());
    deflate(&stream, Z_FINISH);
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    return packed;
}

/// A gzip member of zeros, which inflates to a thousand times its size.
std::string gzipOfZeros(std::uint64_t size)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    const std::string zeros(MiB, '\0');
    std::string packed;
    std::string out(64 * KiB, '\0');
    for (std::uint64_t left = size; left > 0 || stream.avail_in > 0;) {
        if (stream.avail_in == 0) {
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
            stream.avail_in = static_cast<uInt>(std::min<std::uint64_t>(left, zeros.size()));
            left -= stream.avail_in;
        }
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        deflate(&stream, left == 0 ? Z_FINISH : Z_NO_FLUSH);
        packed.append(out.data(), out.size() - stream.avail_out);
    }
    for (int result = Z_OK; result == Z_OK;) {
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        result = deflate(&stream, Z_FINISH);
        packed.append(out.data(), out.size() - stream.avail_out);
    }
    deflateEnd(&stream);
    return packed;
}

/// An archive with an Android package's signing block put in front of its central directory, whose offset
/// moves with it.
std::string withSigningBlock(std::string archive)
{
    constexpr std::size_t endRecordSize = 22;
    constexpr std::size_t directoryOffsetField = 16;
    const std::size_t endRecord = archive.size() - endRecordSize;
    const std::size_t directory = ByteView::of(archive).le32(endRecord + directoryOffsetField);
    const std::string pairs = littleEndian(12, 8) + littleEndian(0x7109871A, 4) + filler(8);
    const std::string block =
        littleEndian(pairs.size() + 24, 8) + pairs + littleEndian(pairs.size() + 24, 8) + "APK Sig Block 42";
    archive.replace(endRecord + directoryOffsetField, 4, littleEndian(directory + block.size(), 4));
    return archive.insert(directory, block);
}

ChecksumVerdict verdictOf(std::string_view bytes, std::size_t pieceSize = SIZE_MAX)
{
    ChecksumVerifier verifier;
    for (std::size_t at = 0; at < bytes.size(); at += pieceSize)
        verifier.feed(ByteView::of(bytes.substr(at, pieceSize)));
    return verifier.finish();
}

/// Reads a file that lies in memory.
ReadFileAt readerOf(const std::string& bytes)
{
    return [&bytes](std::uint64_t offset, MutableBytes buffer) {
        const std::string_view part = std::string_view(bytes).substr(offset, buffer.size());
        std::ranges::copy(part, buffer.begin());
        return part.size();
    };
}

/// Real files of each type that carries checksums, made by that type's own tools from this machine's files.
class Checksums : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const TempFolder folder;
        folder.run(R"(mkdir data && cp -rL /usr/share/common-licenses data/licences && cp /bin/gzip data/
            tar cf plain.tar data
            gzip -9 -c plain.tar >tar.gz
            cp plain.tar named.tar && gzip -N named.tar
            for part in licences/GPL-3 licences/GPL-2 gzip; do gzip -c data/$part >>members.gz; done
            xz -c plain.tar >tar.xz && xz -T2 -c plain.tar >threaded.tar.xz
            xz -c --check=sha256 data/gzip >sha256.xz && xz -c --check=crc32 data/licences/GPL-3 >>sha256.xz
            cp sha256.xz padded.xz && printf '\0\0\0\0' >>padded.xz
            xz -c --check=none plain.tar >no-check.xz
            cd data && zip -q -r ../deflated.zip . && zip -q -0 -r ../stored.zip . && zip -q -r - . | cat >../streamed.zip
            zip -q -P secret ../encrypted.zip gzip licences/GPL-3 && cd ..
            printf '#!/bin/sh\necho unpacking\nexit 0\n' >stub && cat stub deflated.zip >script.zip
            cp script.zip adjusted.zip && zip -q -A adjusted.zip
            mkdir -p package/DEBIAN package/usr/share/doc/sample && cp -r data package/usr/share/doc/sample
            printf 'Package: sample\nVersion: 1.0\nArchitecture: all\nMaintainer: Someone <someone@example.org>\nDescription: A sample\n' >package/DEBIAN/control
            for kind in xz gzip zstd none; do dpkg-deb --root-owner-group -Z$kind --build package $kind.deb >/dev/null; done
        )");
        for (const char* name :
             {"tar.gz", "named.tar.gz", "members.gz", "tar.xz", "threaded.tar.xz", "sha256.xz", "padded.xz",
              "no-check.xz", "deflated.zip", "stored.zip", "streamed.zip", "encrypted.zip", "script.zip",
              "adjusted.zip", "xz.deb", "gzip.deb", "zstd.deb", "none.deb"})
            files_[name] = readFile(folder / name);
        files_["picture.png"] = picture();
        files_["every-field.gz"] = gzipWithEveryField(readFile("/usr/share/common-licenses/GPL-3"));
        files_["licence.txt"] = readFile("/usr/share/common-licenses/GPL-3");
    }

    static const std::string& file(const std::string& name) { return files_.at(name); }
    /// The files whose checks all hold, whole.
    static std::vector<std::string> provingFiles()
    {
        return {"tar.gz",     "named.tar.gz", "members.gz",   "every-field.gz", "tar.xz",
                "sha256.xz",  "padded.xz",    "deflated.zip", "stored.zip",     "streamed.zip",
                "script.zip", "adjusted.zip", "xz.deb",       "gzip.deb",       "picture.png"};
    }

private:
    static inline std::map<std::string, std::string> files_;
};

TEST_F(Checksums, WholeFilesProveThemselvesHoweverTheyArrive)
{
    for (const std::string& name : provingFiles()) {
        SCOPED_TRACE(name);
        EXPECT_EQ(verdictOf(file(name)), ChecksumVerdict::holds);
        EXPECT_EQ(verdictOf(file(name), 1), ChecksumVerdict::holds);
        EXPECT_EQ(verdictOf(file(name), clusterSize - 3), ChecksumVerdict::holds);
    }
}

TEST_F(Checksums, FilesWithPartsBeyondTheirChecksAreUnchecked)
{
    const std::string& png = file("picture.png");
    const std::map<std::string, std::string> cases{
        {"text", file("licence.txt")},
        {"no check in the xz stream", file("no-check.xz")},
        {"encrypted ZIP members", file("encrypted.zip")},
        {"an Android package's signatures", withSigningBlock(file("deflated.zip"))},
        {"a package in zstd", file("zstd.deb")},
        {"a package of uncompressed members", file("none.deb")},
        {"bytes behind a PNG's end", png + "more"},
        {"bytes behind a gzip member", file("tar.gz") + "trailing"},
        {"a program that holds no archive", "#!/bin/sh\nexit 0\n" + file("licence.txt")},
        {"too short to tell", "\x89PN"},
    };
    for (const auto& [what, bytes] : cases)
        EXPECT_EQ(verdictOf(bytes), ChecksumVerdict::unchecked) << what;
}

TEST_F(Checksums, FilesThatInflateFarBeyondTheirSizeAreLeftUnchecked)
{
    EXPECT_EQ(verdictOf(gzipOfZeros(16 * MiB)), ChecksumVerdict::holds);
    EXPECT_EQ(verdictOf(gzipOfZeros(320 * MiB)), ChecksumVerdict::unchecked);
}

/// A stream whose dictionary needs more than the decoder's share of memory is left unchecked, and the report
/// says why, so that a check with more memory may still prove it: in a package too.
TEST_F(Checksums, StreamsThatNeedMoreMemoryThanTheShareSaySo)
{
    for (const std::string name : {"tar.xz", "xz.deb"}) {
        const std::string& bytes = file(name);
        const ReadFileAt read = readerOf(bytes);
        const ChecksumReport cramped = verifyChecksums(bytes.size(), read, DecoderShare{1, 1 * MiB});
        EXPECT_EQ(cramped.verdict, ChecksumVerdict::unchecked) << name;
        EXPECT_TRUE(cramped.isShortOfMemory) << name;
        const ChecksumReport whole = verifyChecksums(bytes.size(), read, DecoderShare{1, 64 * MiB});
        EXPECT_EQ(whole.verdict, ChecksumVerdict::holds) << name;
        EXPECT_FALSE(whole.isShortOfMemory) << name;
    }
}

/// An xz stream's decoder, where what it decodes was compressed, breaks within a few bytes of where another
/// file's bytes begin, and on one thread says where: the place of a wrong turn in a reading of it. So in a
/// stream whose blocks give their sizes, as a threaded xz and dpkg-deb write them, which a decoder on a
/// thread of its own would take in whole before it broke. A ZIP member's decoder most often breaks soon
/// too, but may decode other bytes up to the member's end; where it breaks, they lie in front of where it
/// says.
TEST_F(Checksums, ADecoderTellsWhereOtherBytesBegin)
{
    const std::string& other = file("tar.gz");
    const auto mixedAt = [&](const std::string& whole, std::size_t cluster) {
        std::string mixed = whole;
        mixed.replace(cluster, clusterSize,
                      other.substr(cluster % (other.size() - clusterSize), clusterSize));
        return verifyChecksums(mixed.size(), readerOf(mixed), DecoderShare{1});
    };
    for (const std::string name : {"tar.xz", "threaded.tar.xz", "xz.deb", "deflated.zip"}) {
        const std::string& whole = file(name);
        unsigned told = 0;
        for (const std::size_t at : {whole.size() / 4, whole.size() / 2, whole.size() * 3 / 4}) {
            const std::size_t cluster = at / clusterSize * clusterSize;
            const ChecksumReport report = mixedAt(whole, cluster);
            EXPECT_EQ(report.verdict, ChecksumVerdict::fails) << name << " " << cluster;
            if (report.failedAt == 0 && name == "deflated.zip")
                continue;
            ++told;
            EXPECT_GT(report.failedAt, cluster) << name << " " << cluster;
            if (name != "deflated.zip") {
                EXPECT_LT(report.failedAt, cluster + clusterSize + KiB) << name << " " << cluster;
            }
        }
        EXPECT_NE(told, 0U) << name;
    }
}

TEST_F(Checksums, OtherBytesAnywhereFail)
{
    std::string signedPackage = withSigningBlock(file("stored.zip"));
    signedPackage[signedPackage.size() / 2] ^= 0x01;
    EXPECT_EQ(verdictOf(signedPackage), ChecksumVerdict::fails);
    // A smaller archive over the first cluster of a larger one: behind its end record, the larger one's
    // bytes.
    const std::string& larger = file("stored.zip");
    const std::string& smaller = file("deflated.zip");
    ASSERT_LT(smaller.size(), larger.size());
    EXPECT_EQ(verdictOf(smaller + larger.substr(smaller.size())), ChecksumVerdict::fails);
    EXPECT_EQ(verdictOf(larger + std::string(clusterSize, '\0')), ChecksumVerdict::fails);

    const std::string& other = file("deflated.zip");
    for (const std::string& name : provingFiles()) {
        const std::string& whole = file(name);
        const std::size_t middle = whole.size() / 2 / clusterSize * clusterSize;
        std::string changedByte = whole;
        changedByte[middle + 100] ^= 0x20;
        std::string otherCluster = whole;
        otherCluster.replace(middle, clusterSize, other.substr(other.size() / 3, clusterSize));
        // The cluster is skipped, as along a wrong path: all behind it moves up, and another cluster ends it.
        std::string skipped = whole.substr(0, middle) + whole.substr(middle + clusterSize) +
                              other.substr(other.size() / 3, clusterSize);
        const std::map<std::string, std::string> cases{
            {"a byte changed", changedByte},
            {"another file's cluster", otherCluster},
            {"a cluster skipped", skipped},
            {"cut at a cluster", whole.substr(0, middle)},
            {"cut before its last byte", whole.substr(0, whole.size() - 1)},
        };
        for (const auto& [what, bytes] : cases) {
            EXPECT_EQ(verdictOf(bytes), ChecksumVerdict::fails) << name << ": " << what;
            EXPECT_EQ(verdictOf(bytes, clusterSize), ChecksumVerdict::fails) << name << ": " << what;
        }
    }
}

TEST_F(Checksums, FormatsCheckedPieceByPieceTellHowFarTheyHold)
{
    for (const std::string name :
         {"picture.png", "deflated.zip", "stored.zip", "streamed.zip", "members.gz"}) {
        SCOPED_TRACE(name);
        std::string bytes = file(name);
        const std::size_t damaged = bytes.size() * 3 / 4;
        bytes[damaged] ^= 0x01;
        ChecksumVerifier verifier;
        std::size_t fed = 0;
        for (; fed < bytes.size() && !verifier.hasFailed(); fed += clusterSize)
            verifier.feed(ByteView::of(bytes).sub(fed, clusterSize));
        EXPECT_TRUE(verifier.hasFailed());
        EXPECT_GT(verifier.heldUpTo(), bytes.size() / 8);
        EXPECT_LE(verifier.heldUpTo(), damaged);
        EXPECT_EQ(verifier.finish(), ChecksumVerdict::fails);
    }
}

TEST_F(Checksums, SinkChecksTheFileAsItIsSavedWithItsHoles)
{
    const std::string& png = file("picture.png");
    // The private chunk's zeros, a cluster of them, stay a hole.
    const std::size_t hole = png.find("zeRo") + 4 + clusterSize;
    StringSink saved;
    ChecksumCheckingSink sink(saved);
    EXPECT_FALSE(sink.write(0, ByteView::of(png).sub(0, hole)));
    EXPECT_FALSE(sink.write(hole + clusterSize, ByteView::of(png).sub(hole + clusterSize)));
    EXPECT_FALSE(sink.finish(png.size(), {}));
    EXPECT_EQ(sink.verdict(), ChecksumVerdict::holds);
    EXPECT_EQ(saved.bytes, png);

    StringSink cut;
    ChecksumCheckingSink cutSink(cut);
    EXPECT_FALSE(cutSink.write(0, ByteView::of(png).sub(0, hole)));
    EXPECT_FALSE(cutSink.finish(png.size(), {}));
    EXPECT_EQ(cutSink.verdict(), ChecksumVerdict::fails);

    StringSink backwards;
    ChecksumCheckingSink backwardsSink(backwards);
    EXPECT_FALSE(backwardsSink.write(clusterSize, ByteView::of(png).sub(clusterSize)));
    EXPECT_FALSE(backwardsSink.write(0, ByteView::of(png).sub(0, clusterSize)));
    EXPECT_FALSE(backwardsSink.finish(png.size(), {}));
    EXPECT_EQ(backwardsSink.verdict(), ChecksumVerdict::unchecked);
    EXPECT_EQ(backwards.bytes, png);
}

/// A verifier copied where the checks of a file held goes on as the file's own would: over the rest of its
/// bytes it holds, and over other bytes it fails, behind where it was copied. A format whose checks run over
/// the whole of a compressed stream is not copied in the middle of it.
TEST_F(Checksums, AVerifierCopiedWhereItHeldGoesOnAsTheFileWould)
{
    for (const std::string name : {"picture.png", "deflated.zip", "stored.zip", "streamed.zip"}) {
        SCOPED_TRACE(name);
        const std::string& bytes = file(name);
        // The furthest that its checks held in front of its end.
        ChecksumVerifier finding;
        std::uint64_t held = 0;
        for (std::size_t fed = 0; fed < bytes.size(); fed += clusterSize) {
            finding.feed(ByteView::of(bytes).sub(fed, clusterSize));
            if (finding.heldUpTo() < bytes.size())
                held = finding.heldUpTo();
        }
        ASSERT_GT(held, 0U);
        ChecksumVerifier verifier;
        verifier.feed(ByteView::of(bytes).sub(0, held));
        ASSERT_EQ(verifier.heldUpTo(), held);
        for (const bool isOwn : {true, false}) {
            std::string rest = bytes;
            if (!isOwn)
                rest[held + ((bytes.size() - held) / 2)] ^= 0x01;
            std::optional<ChecksumVerifier> copied = verifier.copy();
            ASSERT_TRUE(copied);
            std::uint64_t readFrom = UINT64_MAX;
            const ChecksumReport report = verifyChecksums(
                std::move(*copied), rest.size(), [&](std::uint64_t offset, MutableBytes buffer) {
                    readFrom = std::min(readFrom, offset);
                    const std::string_view part = std::string_view(rest).substr(offset, buffer.size());
                    std::ranges::copy(part, buffer.begin());
                    return part.size();
                });
            EXPECT_EQ(readFrom, held);
            EXPECT_EQ(report.verdict, isOwn ? ChecksumVerdict::holds : ChecksumVerdict::fails) << isOwn;
            EXPECT_GE(report.heldUpTo, held);
        }
    }
    for (const std::string name : {"tar.gz", "tar.xz", "xz.deb"}) {
        ChecksumVerifier verifier;
        verifier.feed(ByteView::of(file(name)).sub(0, file(name).size() / 2));
        EXPECT_FALSE(verifier.copy()) << name;
    }
}

TEST_F(Checksums, ReadingStopsOnceTheChecksFail)
{
    std::string bytes = file("deflated.zip");
    bytes[bytes.size() / 4] ^= 0x01;
    std::uint64_t readUpTo = 0;
    const ReadFileAt read = [&](std::uint64_t offset, MutableBytes buffer) {
        const std::string_view part = std::string_view(bytes).substr(offset, buffer.size());
        std::ranges::copy(part, buffer.begin());
        readUpTo = offset + part.size();
        return part.size();
    };
    const ChecksumReport report = verifyChecksums(bytes.size(), read);
    EXPECT_EQ(report.verdict, ChecksumVerdict::fails);
    EXPECT_LE(report.heldUpTo, bytes.size() / 4);

    const std::string& whole = file("tar.xz");
    const ChecksumReport held = verifyChecksums(whole.size(), [&](std::uint64_t offset, MutableBytes buffer) {
        const std::string_view part = std::string_view(whole).substr(offset, buffer.size());
        std::ranges::copy(part, buffer.begin());
        return part.size();
    });
    EXPECT_EQ(held.verdict, ChecksumVerdict::holds);
    EXPECT_EQ(held.heldUpTo, whole.size());
    const ChecksumReport unread =
        verifyChecksums(whole.size(), [](std::uint64_t /*offset*/, MutableBytes /*buffer*/) { return 0; });
    EXPECT_EQ(unread.verdict, ChecksumVerdict::unchecked);
}

} // namespace
} // namespace morvask
