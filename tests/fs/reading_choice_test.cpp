#include "support/mtools_volume.h"

#include <array>
#include <functional>
#include <span>
#include <string_view>
#include <tuple>

#include <zlib.h>

namespace morvask {
namespace {

/// Files whose own checksums cover all of their bytes, as the programs that make them write them: a picture
/// that ImageMagick wrote, and a Java archive, a gzip'd text and a Debian package that ships the picture,
/// made here.
std::map<std::string, std::string> provingFiles()
{
    const TestVolume typed("fat16-typed");
    Recovery recovery(typed.path(), FileSystem::fat16);
    std::map<std::string, std::string> files{{"picture.png", recovery.save("kinds/picture.png").bytes}};

    const TempFolder folder;
    folder.run(
        "mkdir -p app/META-INF app/org/example tool/DEBIAN tool/usr/share/doc/tool tool/usr/share/pixmaps");
    for (unsigned member = 0; member < 3; ++member)
        patchFile(folder / ("app/org/example/part" + std::to_string(member) + ".properties"), 0,
                  filler(6000, member));
    patchFile(folder / "app/META-INF/MANIFEST.MF", 0,
              "Manifest-Version: 1.0\nMain-Class: org.example.Main\n");
    patchFile(folder / "notes.txt", 0, filler(40'000, 7));
    patchFile(folder / "tool/DEBIAN/control", 0,
              "Package: tool\nVersion: 1.0\nArchitecture: all\nMaintainer: Someone <someone@example.org>\n"
              "Description: a small tool\n");
    patchFile(folder / "tool/usr/share/doc/tool/notes.txt", 0, filler(100'000, 8));
    patchFile(folder / "tool/usr/share/pixmaps/tool.png", 0, files.at("picture.png"));
    folder.run("cd app && zip -qX ../app.jar META-INF/MANIFEST.MF org/example/*.properties && cd .. && "
               "gzip -nc notes.txt >notes.gz && "
               "SOURCE_DATE_EPOCH=1700000000 dpkg-deb --root-owner-group -Zxz --build tool tool.deb");
    for (const char* name : {"app.jar", "notes.gz", "tool.deb"})
        files[name] = readFile(folder / name);
    return files;
}

/// A ZIP archive of a short stored member and a deflated one, `data`, whose stream holds stored blocks only:
/// `blocks` of `block` bytes, then one of the rest. A decoder copies whatever bytes such a block holds, and
/// breaks only where a block's header is not one.
std::string zipOfStoredBlocks(std::string_view data, std::size_t block, std::size_t blocks)
{
    z_stream stream{};
    deflateInit2(&stream, 0, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string packed(data.size() + (blocks + 1) * 16 + 64, '\0');
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_out = static_cast<uInt>(packed.size());
    for (std::size_t at = 0, count = 0; count <= blocks; ++count, at += block) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + at));
        stream.avail_in = static_cast<uInt>(count == blocks ? data.size() - at : block);
        deflate(&stream, count == blocks ? Z_FINISH : Z_FULL_FLUSH);
    }
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    const std::string manifest = "Manifest-Version: 1.0\n";
    std::string archive;
    std::string directory;
    for (const auto& [name, bytes, plain, method] :
         {std::tuple{std::string_view("META-INF/MANIFEST.MF"), std::string_view(manifest),
                     std::string_view(manifest), 0U},
          std::tuple{std::string_view("notes.txt"), std::string_view(packed), data, 8U}}) {
        const auto crc =
            crc32(0, reinterpret_cast<const Bytef*>(plain.data()), static_cast<uInt>(plain.size()));
        const std::string fields = littleEndian(method, 2) + littleEndian(0, 2) + littleEndian(0x21, 2) +
                                   littleEndian(crc, 4) + littleEndian(bytes.size(), 4) +
                                   littleEndian(plain.size(), 4) + littleEndian(name.size(), 2) +
                                   littleEndian(0, 2);
        directory += std::string("PK\1\2") + littleEndian(20, 2) + littleEndian(20, 2) + littleEndian(0, 2) +
                     fields + littleEndian(0, 6) + littleEndian(0, 4) + littleEndian(archive.size(), 4) +
                     std::string(name);
        archive += std::string("PK\3\4") + littleEndian(20, 2) + littleEndian(0, 2) + fields +
                   std::string(name) + std::string(bytes);
    }
    return archive + directory + "PK\5\6" + littleEndian(0, 4) + littleEndian(2, 2) + littleEndian(2, 2) +
           littleEndian(directory.size(), 4) + littleEndian(archive.size(), 4) + littleEndian(0, 2);
}

/// Whether the volume still shows a deleted entry in a folder, given as its path with a slash.
bool hasDeletedEntryIn(const Recovery& recovery, std::string_view folder)
{
    return std::ranges::any_of(recovery.entries, [&](const auto& entry) {
        return entry.first.starts_with(folder) && recovery.parser->entry(entry.second).isDeleted;
    });
}

/// What took a cluster of a deleted file behind its start, after it was deleted.
enum class Taker { none, liveFile, deletedFile };

/// On FAT32 of 512-byte clusters, the root takes cluster 2 and `later` 3; then two clusters each for `lead`,
/// `gap1`, `hold1`, `gap2` and `hold2`. Written first-fit, the file takes 6-7, 10-11, and 14 on.
constexpr std::uint32_t firstFree = 2;
/// Its eighth cluster, behind both files in its way.
constexpr std::uint32_t behindItsStart = 17;

/// A file whose checksums cover it, written by mtools into the gaps that two files left and around two files,
/// of which the second was deleted after it; then deleted itself. One deleted file in its way was there
/// before it, the other not: nothing on the volume tells which, but its own checksums do, and it comes back
/// whole and unnamed. Where a later file has taken one of its clusters behind its start since, none of its
/// readings holds, and it is named for that.
TEST(FatReadingChoice, AFileWrittenAroundOthersIsWholeByItsChecksumsOrNamedForThem)
{
    const std::array smallFiles{"lead.bin", "gap1.bin", "hold1.bin", "gap2.bin", "hold2.bin"};
    for (const auto& [name, bytes] : provingFiles()) {
        for (const auto& [taker, story] :
             {std::pair{Taker::none, ""},
              {Taker::liveFile, ", a cluster taken by a live file"},
              {Taker::deletedFile, ", a cluster taken by a file deleted since"}}) {
            MtoolsVolume volume("40M", "-F 32 -s 1");
            for (std::size_t index = 0; index < smallFiles.size(); ++index)
                volume.put(smallFiles.at(index), filler(KiB, index));
            volume.put(name, bytes);
            volume.put("taker.bin", filler(300, smallFiles.size()));
            volume.setNextFree(firstFree);
            volume.mtools("mmd", "::later");
            volume.mtools("mcopy", "lead.bin gap1.bin hold1.bin gap2.bin hold2.bin ::");
            volume.mtools("mdel", "::gap1.bin ::gap2.bin");
            volume.setNextFree(firstFree);
            volume.mtools("mcopy", name + " ::");
            volume.mtools("mdel", "::hold2.bin ::" + name);
            if (taker != Taker::none) {
                volume.setNextFree(behindItsStart);
                volume.mtools("mcopy", "taker.bin ::later/");
            }
            if (taker == Taker::deletedFile)
                volume.mtools("mdel", "::later/taker.bin");

            Recovery recovery(volume.image(), FileSystem::fat32);
            const auto saved = volume.saveDeleted(recovery, name);
            if (taker == Taker::none) {
                EXPECT_TRUE(saved.isComplete) << name << ": " << saved.doubt;
                EXPECT_EQ(sha256(saved.bytes), sha256(bytes)) << name;
            } else {
                EXPECT_FALSE(saved.isComplete) << name << story;
                EXPECT_EQ(saved.doubt, "its checksums fail") << name << story;
            }
        }
    }
}

/// A translation catalogue as gettext lays one out: its header, the tables of its strings and of their
/// translations, and the strings, each ended by a zero; the first translation `longest` bytes long, where
/// that is given.
std::string catalogue(unsigned count, std::size_t longest = 0)
{
    constexpr std::size_t headerSize = 28;
    std::string strings;
    std::string originals;
    std::string translations;
    const std::size_t stringsStart = headerSize + (16 * std::size_t{count});
    for (unsigned index = 0; index < count * 2; ++index) {
        std::string text = "message " + std::to_string(index) + ": " + filler(40 + (index % 7), index);
        if (index == 1 && longest != 0)
            text = filler(longest, index);
        (index % 2 == 0 ? originals : translations) +=
            littleEndian(text.size(), 4) + littleEndian(stringsStart + strings.size(), 4);
        strings += text + '\0';
    }
    return littleEndian(0x950412DE, 4) + littleEndian(0, 4) + littleEndian(count, 4) +
           littleEndian(headerSize, 4) + littleEndian(headerSize + (8 * std::size_t{count}), 4) +
           littleEndian(0, 4) + littleEndian(stringsStart, 4) + originals + translations + strings;
}

/// A writer that hands out the clusters behind the last one it took goes on from the first when it reaches
/// the end of the volume. A picture and a text that mtools wrote so, from four clusters in front of the end
/// and around a live file there, and deleted, come back whole: the picture unnamed, as its checksums prove
/// it, and the text named, as nothing shows where it went on.
TEST(FatReadingChoice, AFileThatRanPastTheLastClusterIsReadOnFromTheFirst)
{
    for (const auto& [name, bytes] :
         {std::pair<std::string, std::string>{"picture.png", provingFiles().at("picture.png")},
          {"notes.txt", filler(6 * KiB, 3)}}) {
        MtoolsVolume volume("40M", "-F 32 -s 1");
        const std::string boot = readFile(volume.image()).substr(0, sectorSize);
        const auto number = [&](std::size_t offset, std::size_t width) {
            std::uint64_t value = 0;
            for (std::size_t at = width; at-- != 0;)
                value = (value << 8U) | static_cast<std::uint8_t>(boot[offset + at]);
            return value;
        };
        // One sector a cluster: the clusters are what lies behind the reserved sectors and the two FATs.
        const std::uint64_t endCluster = 2 + number(0x20, 4) - number(0x0E, 2) - (2 * number(0x24, 4));
        volume.put("lead.bin", filler(KiB));
        volume.put("hold.bin", filler(sectorSize, 1));
        volume.put(name, bytes);
        ASSERT_GT(bytes.size(), 4 * sectorSize) << name;
        // `lead` takes clusters 3-4 and `hold` the last but one; the file the four in front of the end but
        // for that one, and 5 on.
        volume.mtools("mcopy", "lead.bin ::");
        volume.setNextFree(static_cast<std::uint32_t>(endCluster - 3));
        volume.mtools("mcopy", "hold.bin ::");
        volume.setNextFree(static_cast<std::uint32_t>(endCluster - 5));
        volume.mtools("mcopy", name + " ::");
        volume.mtools("mdel", "::" + name);

        Recovery recovery(volume.image(), FileSystem::fat32);
        const auto saved = volume.saveDeleted(recovery, name);
        EXPECT_EQ(sha256(saved.bytes), sha256(bytes)) << name;
        EXPECT_EQ(saved.isComplete, name == "picture.png") << name;
        if (name == "notes.txt") {
            EXPECT_EQ(saved.doubt, "it ran past the volume's last cluster, and was read on from its first");
        }
    }
}

/// A file whose checksums cover it, a JPEG or a translation catalogue, written by mtools in one run and
/// deleted; then a later file took its fourth cluster, was deleted, and lost its slot to an empty file.
/// Nothing on the volume tells against the file, and its first and last bytes fit its type: only its
/// checksums, the JPEG's coded data or the catalogue's tables show that it holds another file's bytes.
TEST(FatReadingChoice, AFileWhoseChecksumsCodedDataOrTablesBreakIsNamedThoughNothingElseTellsAgainstIt)
{
    // The root takes cluster 2, `later` 3 and `lead` 4-5; the file, 6 on.
    constexpr std::uint32_t fourthCluster = 9;
    std::map<std::string, std::pair<std::string, std::string>> files;
    for (auto& [name, bytes] : provingFiles())
        files[name] = {std::move(bytes), "its checksums fail"};
    const TestVolume typed("fat16-typed");
    files["picture.jpg"] = {Recovery(typed.path(), FileSystem::fat16).save("kinds/picture.jpg").bytes,
                            "some of its bytes are not a JPEG's"};
    files["texts.mo"] = {catalogue(60), "some of its bytes are not a translation catalogue's"};
    for (const auto& [name, file] : files) {
        const auto& [bytes, doubt] = file;
        MtoolsVolume volume("40M", "-F 32 -s 1");
        volume.put("lead.bin", filler(KiB));
        volume.put(name, bytes);
        volume.put("taker.bin", filler(300, 1));
        volume.put("empty.bin", "");
        volume.setNextFree(firstFree);
        volume.mtools("mmd", "::later");
        volume.mtools("mcopy", "lead.bin " + name + " ::");
        volume.mtools("mdel", "::" + name);
        volume.setNextFree(fourthCluster);
        volume.mtools("mcopy", "taker.bin ::later/");
        volume.mtools("mdel", "::later/taker.bin");
        volume.mtools("mcopy", "empty.bin ::later/");

        Recovery recovery(volume.image(), FileSystem::fat32);
        // Only the empty file is left in `later`.
        ASSERT_FALSE(hasDeletedEntryIn(recovery, "later/")) << name;
        const auto saved = volume.saveDeleted(recovery, name);
        EXPECT_NE(sha256(saved.bytes), sha256(bytes)) << name;
        EXPECT_FALSE(saved.isComplete) << name;
        EXPECT_EQ(saved.doubt, doubt) << name;
    }
}

/// Text, translation catalogues and JPEGs carry no checksums, but a reading through another file's packed
/// bytes breaks their shape. A file of each written by mtools into a gap, over packed files deleted before
/// it and around those deleted after it, comes back whole, however many of its readings cross packed bytes:
/// in one run over one, around one, and through a second gap between a packed file that stays and one
/// deleted after it, which only going along the file piece by piece finds. Each is named, as nothing proves
/// it.
TEST(FatReadingChoice, AFileOfTextOrATranslationCatalogueOrAJpegIsReadAlongTheWayThatKeepsItsShape)
{
    // A picture's packed bytes, as unlike text as any compressed stream of people's files.
    const std::string packed = provingFiles().at("picture.png").substr(KiB);
    const TestVolume typed("fat16-typed");
    Recovery typedRecovery(typed.path(), FileSystem::fat16);
    struct Case {
        const char* story;
        const char* deletedBefore;
        const char* deletedAfter;
    };
    for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"notes.txt", filler(6 * KiB, 3)},
                                      {"texts.mo", catalogue(60)},
                                      {"picture.jpg", typedRecovery.save("kinds/picture.jpg").bytes}}) {
        // It fills both gaps, and goes on behind the second packed file.
        ASSERT_GT(bytes.size(), 2 * KiB) << name;
        for (const Case& test : {
                 Case{"in one run", "::gap.bin ::packed.gz", ""},
                 Case{"around a file deleted since", "::gap.bin", " ::packed.gz"},
                 Case{"through a second gap", "::gap.bin ::gap2.bin", " ::packed2.gz"},
             }) {
            MtoolsVolume volume("40M", "-F 32 -s 1");
            volume.put("lead.bin", filler(KiB));
            volume.put("gap.bin", filler(KiB, 1));
            volume.put("packed.gz", packed.substr(0, 2 * KiB));
            volume.put("gap2.bin", filler(KiB, 2));
            volume.put("packed2.gz", packed.substr(2 * KiB, 2 * KiB));
            volume.put(name, bytes);
            volume.setNextFree(firstFree);
            volume.mtools("mcopy", "lead.bin gap.bin packed.gz gap2.bin packed2.gz ::");
            volume.mtools("mdel", test.deletedBefore);
            volume.setNextFree(firstFree);
            volume.mtools("mcopy", name + " ::");
            volume.mtools("mdel", "::" + name + test.deletedAfter);

            Recovery recovery(volume.image(), FileSystem::fat32);
            const auto saved = volume.saveDeleted(recovery, name);
            EXPECT_EQ(sha256(saved.bytes), sha256(bytes)) << name << ' ' << test.story;
            EXPECT_FALSE(saved.isComplete) << name << ' ' << test.story;
        }
    }
}

/// A JPEG written by mtools in clusters of 512 bytes around three packed files deleted after it, each of
/// which going around the one before pushed it onto. A picture's coded data holds together behind a gap as
/// well as its own, so no gap is sought: the reading around every deleted file that its way meets, as far as
/// going around them takes it, comes back whole. It is named, as nothing proves it.
TEST(FatReadingChoice, AJpegWrittenAroundAChainOfFilesDeletedSinceIsReadAroundThemAll)
{
    const std::string packed = provingFiles().at("picture.png").substr(KiB);
    const TestVolume typed("fat16-typed");
    Recovery typedRecovery(typed.path(), FileSystem::fat16);
    const std::string picture = typedRecovery.save("kinds/picture.jpg").bytes;
    const auto clusters = static_cast<std::uint32_t>((picture.size() + 511) / 512);
    ASSERT_GT(clusters, 4U);
    // The root takes cluster 2 and the picture 3 on; the first packed file 5-6, inside the picture's run; the
    // second 3 + `clusters` and the third two clusters further, each just behind where the picture would
    // have ended had it gone around the ones in front alone.
    MtoolsVolume volume("40M", "-F 32 -s 1");
    const std::array<std::uint32_t, 3> packedAt{5, 3 + clusters, 5 + clusters};
    std::string deleted = "::picture.jpg";
    for (std::size_t index = 0; index < packedAt.size(); ++index) {
        const std::string name = "packed" + std::to_string(index) + ".gz";
        volume.put(name, packed.substr(index * KiB, KiB));
        volume.setNextFree(packedAt.at(index) - 1);
        volume.mtools("mcopy", name + " ::");
        deleted += " ::" + name;
    }
    volume.put("picture.jpg", picture);
    volume.setNextFree(firstFree);
    volume.mtools("mcopy", "picture.jpg ::");
    volume.mtools("mdel", deleted);

    Recovery recovery(volume.image(), FileSystem::fat32);
    const auto saved = volume.saveDeleted(recovery, "picture.jpg");
    EXPECT_EQ(sha256(saved.bytes), sha256(picture));
    EXPECT_EQ(saved.doubt, "it was read around files in its way");
}

/// On FAT16 of 2 KiB clusters: `first` into a folder, which takes cluster 2, from cluster 3 on, and
/// deleted; then `second` into the root, into the clusters that it left.
void writeOverAFileDeletedInAFolder(MtoolsVolume& volume, const std::string& first, const std::string& second)
{
    volume.mtools("mmd", "::old");
    volume.mtools("mcopy", first + " ::old/");
    volume.mtools("mdel", "::old/" + first);
    volume.mtools("mcopy", second + " ::");
}

/// Two ZIP files of one size, each holding a text of one length stored as it is, written by mtools on FAT16
/// of 2 KiB clusters: the first into a folder, and deleted; the second into the clusters that it left. The
/// first one's checksums hold for the second one's bytes, which are all that its clusters hold, and it is
/// named for the file that begins where it does; so is a copy of the second, deleted in its place, whose
/// bytes are its own but whose checksums cannot tell.
TEST(FatReadingChoice, AFileWhoseChecksumsHoldIsNamedWhereAnotherOfItsSizeBeginsWhereItDoes)
{
    const TempFolder folder;
    patchFile(folder / "notes.txt", 0, filler(5 * KiB, 1));
    folder.run("touch -d @1700000000 notes.txt && zip -q0X old.zip notes.txt");
    patchFile(folder / "notes.txt", 0, filler(5 * KiB, 2));
    folder.run("touch -d @1700000000 notes.txt && zip -q0X new.zip notes.txt");
    const std::string old = readFile(folder / "old.zip");
    const std::string replacement = readFile(folder / "new.zip");
    ASSERT_EQ(old.size(), replacement.size());
    ASSERT_NE(old, replacement);
    for (const bool isReplacementLive : {true, false}) {
        MtoolsVolume volume;
        volume.put("old.zip", old);
        volume.put("new.zip", replacement);
        writeOverAFileDeletedInAFolder(volume, "old.zip", "new.zip");
        if (!isReplacementLive)
            volume.mtools("mdel", "::new.zip");

        Recovery recovery(volume.image(), FileSystem::fat16);
        const auto saved = volume.saveDeleted(recovery, "old.zip");
        EXPECT_EQ(saved.bytes, replacement) << isReplacementLive;
        EXPECT_FALSE(saved.isComplete) << isReplacementLive;
        EXPECT_EQ(saved.doubt, "another file holds one of its clusters") << isReplacementLive;
        if (!isReplacementLive) {
            EXPECT_FALSE(volume.saveDeleted(recovery, "new.zip").isComplete);
        }
    }
}

/// As above, but the second ZIP is longer, though it fills as many clusters: checks that hold over its length
/// prove bytes of that length, which the first file, of another, did not write. The second comes back whole
/// and unnamed; the first, whose checks cannot hold over its own length, is named.
TEST(FatReadingChoice, AFileWhoseChecksumsHoldIsWholeWhereAnotherOfAnotherLengthBeginsWhereItDoes)
{
    const TempFolder folder;
    patchFile(folder / "notes.txt", 0, filler(5 * KiB, 1));
    folder.run("touch -d @1700000000 notes.txt && zip -q0X old.zip notes.txt");
    patchFile(folder / "notes.txt", 0, filler((5 * KiB) + 300, 2));
    folder.run("touch -d @1700000000 notes.txt && zip -q0X new.zip notes.txt");
    const std::string old = readFile(folder / "old.zip");
    const std::string replacement = readFile(folder / "new.zip");
    constexpr std::size_t cluster = 2 * KiB;
    ASSERT_NE(old.size(), replacement.size());
    ASSERT_EQ((old.size() + cluster - 1) / cluster, (replacement.size() + cluster - 1) / cluster);
    MtoolsVolume volume;
    volume.put("old.zip", old);
    volume.put("new.zip", replacement);
    writeOverAFileDeletedInAFolder(volume, "old.zip", "new.zip");
    volume.mtools("mdel", "::new.zip");

    Recovery recovery(volume.image(), FileSystem::fat16);
    const auto intact = volume.saveDeleted(recovery, "new.zip");
    EXPECT_TRUE(intact.isComplete) << intact.doubt;
    EXPECT_EQ(intact.bytes, replacement);
    EXPECT_FALSE(volume.saveDeleted(recovery, "old.zip").isComplete);
}

/// A drawing that lies in one cluster, written over the first cluster of a longer file deleted before it, in
/// the same run of copies, so that times cannot tell which of the two deleted files wrote that cluster last.
/// The drawing is whole there, from its first tag to the one that closes its root at its last byte, which the
/// longer file's bytes would not be: it comes back unnamed, and the longer file named. Over a longer drawing
/// in one cluster, the first one's reading is whole too, as its own tail stands behind the second's bytes:
/// the second, shorter, did not cover it, and it is still named. A plain text that begins as a drawing and
/// does not end as one tells so itself.
TEST(FatReadingChoice, ADrawingWholeInOneClusterIsItsOwnUnderALongerFile)
{
    const auto drawing = [](std::size_t size, unsigned seed) {
        const std::string start =
            "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\">\n<desc>";
        const std::string end = "</desc>\n</svg>\n";
        return start + filler(size - start.size() - end.size(), seed) + end;
    };
    for (const auto& [older, newer, doubt] :
         {std::tuple{std::pair{"notes.txt", filler(5 * KiB, 1)}, std::pair{"icon.svg", drawing(1500, 2)},
                     "its first bytes are not plain text"},
          {{"old.svg", drawing(1800, 3)},
           {"new.svg", drawing(1200, 4)},
           "another file holds one of its clusters"}}) {
        MtoolsVolume volume;
        volume.put(older.first, older.second);
        volume.put(newer.first, newer.second);
        writeOverAFileDeletedInAFolder(volume, older.first, newer.first);
        volume.mtools("mdel", std::string("::") + newer.first);

        Recovery recovery(volume.image(), FileSystem::fat16);
        const auto intact = volume.saveDeleted(recovery, newer.first);
        EXPECT_TRUE(intact.isComplete) << newer.first << ": " << intact.doubt;
        EXPECT_EQ(intact.bytes, newer.second) << newer.first;
        const auto overwritten = volume.saveDeleted(recovery, older.first);
        EXPECT_FALSE(overwritten.isComplete) << older.first;
        EXPECT_EQ(overwritten.doubt, doubt) << older.first;
    }
}

/// On FAT16 of 2 KiB clusters: a cluster of `lead.bin` behind the root, a free cluster that `gap.bin` left,
/// and `packedClusters` of a picture's packed bytes behind it in `packed.gz`.
void putAPackedFileBehindAGap(MtoolsVolume& volume, std::size_t packedClusters)
{
    constexpr std::size_t cluster = 2 * KiB;
    volume.put("lead.bin", filler(cluster));
    volume.put("gap.bin", filler(cluster, 1));
    volume.put("packed.gz", provingFiles().at("picture.png").substr(KiB, packedClusters * cluster));
    volume.mtools("mcopy", "lead.bin gap.bin packed.gz ::");
    volume.mtools("mdel", "::gap.bin");
}

/// A translation catalogue that msgfmt wrote, written by mtools on FAT16 of 2 KiB clusters around a packed
/// file deleted after it. Read around that file, its tables check each of its clusters, and it comes back
/// whole and unnamed, as a file whose checksums hold does; one with a translation that fills a cluster of
/// its own, whose bytes nothing but their text checks, comes back whole but named.
TEST(FatReadingChoice, ATranslationCatalogueWhoseTablesCheckEachOfItsClustersIsItsOwn)
{
    // The lead takes cluster 2, the gap 3 and the packed file 4; the catalogue 3 and 5 on.
    for (const auto& [longest, isProven] : {std::pair{std::size_t{0}, true}, std::pair{5 * KiB, false}}) {
        const std::string translations = msgfmtCatalogue("de", 200, longest);
        MtoolsVolume volume;
        putAPackedFileBehindAGap(volume, 1);
        volume.put("texts.mo", translations);
        volume.mtools("mcopy", "texts.mo ::");
        volume.mtools("mdel", "::texts.mo ::packed.gz");

        Recovery recovery(volume.image(), FileSystem::fat16);
        const auto saved = volume.saveDeleted(recovery, "texts.mo");
        EXPECT_EQ(sha256(saved.bytes), sha256(translations)) << longest;
        EXPECT_EQ(saved.isComplete, isProven) << longest << ' ' << saved.doubt;
    }
}

/// A text file written by mtools on FAT16 of 2 KiB clusters and deleted; then a translation catalogue in its
/// place, deleted too. Both entries claim the same first cluster, which nothing on the volume settles, but
/// the catalogue's tables check each of its clusters: it is its own, and not named. The text file, which
/// holds the catalogue's bytes, is.
TEST(FatReadingChoice, ATranslationCatalogueThatProvesItselfIsNotNamedForAnotherEntryOnItsClusters)
{
    const std::string translations = msgfmtCatalogue("de", 200);
    MtoolsVolume volume;
    volume.put("notes.txt", filler(3 * KiB, 1));
    volume.put("texts.mo", translations);
    writeOverAFileDeletedInAFolder(volume, "notes.txt", "texts.mo");
    volume.mtools("mdel", "::texts.mo");

    Recovery recovery(volume.image(), FileSystem::fat16);
    const auto saved = volume.saveDeleted(recovery, "texts.mo");
    EXPECT_EQ(sha256(saved.bytes), sha256(translations));
    EXPECT_TRUE(saved.isComplete) << saved.doubt;
    EXPECT_FALSE(volume.saveDeleted(recovery, "notes.txt").isComplete);
}

/// On FAT32 of 512-byte clusters: `lead.bin` behind the root and the folder `later`, `lost.bin` into that
/// folder behind cluster `inFrontOfLost`, whatever `meanwhile` adds, and the file `name` from the first free
/// cluster on. Then both are deleted, and an empty file takes the lost one's slot, so that the volume shows
/// no entry for what the file went around.
void writeAroundALostFile(MtoolsVolume& volume, const std::string& name, std::uint32_t inFrontOfLost,
                          const std::function<void()>& meanwhile)
{
    volume.put("empty.bin", "");
    volume.setNextFree(firstFree);
    volume.mtools("mmd", "::later");
    volume.mtools("mcopy", "lead.bin ::");
    volume.setNextFree(inFrontOfLost);
    volume.mtools("mcopy", "lost.bin ::later/");
    meanwhile();
    volume.setNextFree(firstFree);
    volume.mtools("mcopy", name + " ::");
    volume.mtools("mdel", "::" + name + " ::later/lost.bin");
    volume.mtools("mcopy", "empty.bin ::later/");
}

/// Whether a file that comes back whole is named: where only its shape chose how it is read, which proves
/// nothing, it is; where its checksums did, it is not.
enum class Named : std::uint8_t { no, yes };

/// That the deleted file `name`, of a volume whose folder `later` shows no deleted entry, comes back as
/// `bytes`, named or not.
void expectWhole(const MtoolsVolume& volume, const std::string& name, const std::string& bytes, Named named)
{
    Recovery recovery(volume.image(), FileSystem::fat32);
    ASSERT_FALSE(hasDeletedEntryIn(recovery, "later/"));
    const auto saved = volume.saveDeleted(recovery, name);
    EXPECT_EQ(saved.isComplete, named == Named::no) << saved.doubt;
    EXPECT_EQ(sha256(saved.bytes), sha256(bytes));
}

/// A text file or a translation catalogue written by mtools around packed bytes in a folder, whose entry
/// that file's deletion and an empty file in its slot left no trace of: a cluster of them at the end of its
/// run, or forty or four hundred clusters in its middle, or in its tables, which no turn that the volume
/// shows skips. Read as one run, it crosses the packed bytes; going around them, or on behind a gap where its
/// shape broke, its shape finds its way: a catalogue's tables, as far as its first clusters hold them, drop
/// at a glance at one cluster each of the readings that go on at the hundreds of free clusters in front of
/// the right one, where the strings that they list end elsewhere, or the entries in that cluster do not go
/// on from them; and each such reading of a text is read a cluster past its text at first, where most
/// break. It is named, as nothing proves either.
TEST(FatReadingChoice, AFileOfTextOrATranslationCatalogueWrittenAroundALostFileIsReadAroundIt)
{
    struct Case {
        const char* story;
        std::string lost;
        /// Where the lost file begins behind it.
        std::uint32_t inFrontOfLost;
        std::string text;
        std::string translations;
    };
    // The root takes cluster 2, `later` 3 and `lead` 4-5. The packed cluster takes 7, and the file 6 and 8;
    // or the forty take 9-48, and the file 6-8 and 49 on; or the four hundred 41-440, and the file 6-40,
    // which holds its tables, and 441 on; or the four hundred 13-412, and the file 6-12, a third of its
    // tables, and 413 on.
    for (const Case& test :
         {Case{"a cluster at the end of its run", provingFiles().at("picture.png").substr(KiB, 500), 6,
               filler(1000, 4), catalogue(8)},
          Case{"forty clusters in its middle", std::string(20 * KiB, '\0'), 8, filler(4 * KiB, 4),
               catalogue(36)},
          Case{"four hundred clusters in its middle", std::string(200 * KiB, '\0'), 40, filler(24 * KiB, 4),
               catalogue(600)},
          Case{"four hundred clusters in its tables", std::string(200 * KiB, '\0'), 12, filler(24 * KiB, 4),
               catalogue(600)}}) {
        for (const auto& [name, bytes] :
             {std::pair{"notes.txt", test.text}, std::pair{"texts.mo", test.translations}}) {
            // It fills the clusters in front of the lost file, and goes on behind it.
            ASSERT_GT(bytes.size(), (test.inFrontOfLost - 5) * 512U) << name << ' ' << test.story;
            MtoolsVolume volume("40M", "-F 32 -s 1");
            volume.put("lead.bin", filler(KiB));
            volume.put("lost.bin", test.lost);
            volume.put(name, bytes);
            writeAroundALostFile(volume, name, test.inFrontOfLost, [] {});

            Recovery recovery(volume.image(), FileSystem::fat32);
            ASSERT_FALSE(hasDeletedEntryIn(recovery, "later/")) << name << ' ' << test.story;
            const auto saved = volume.saveDeleted(recovery, name);
            EXPECT_EQ(sha256(saved.bytes), sha256(bytes)) << name << ' ' << test.story;
            EXPECT_FALSE(saved.isComplete) << name << ' ' << test.story;
        }
    }
}

/// A JPEG written by mtools in two pieces, around a file whose entry a later file took once it was deleted
/// too: a picture whose start stands and whose zeros pass for coded data. Read as one run, the JPEG runs on
/// over those zeros to its end, and its picture does not end there. Behind a gap as long as the lost file,
/// its end lies in the same cluster whichever of its clusters the gap follows, and its writer broke it where
/// the lost file began. It comes back whole, and named, as nothing proves it.
TEST(FatReadingChoice, AJpegWrittenAroundALostFileGoesOnWhereThatFileBegan)
{
    const TestVolume typed("fat16-typed");
    Recovery typedRecovery(typed.path(), FileSystem::fat16);
    const std::string picture = typedRecovery.save("kinds/picture.jpg").bytes;
    // The root takes cluster 2, `later` 3 and `lead` 4-5; the JPEG 6-8, and on behind the lost file, which
    // takes 9-28.
    constexpr std::uint32_t inFrontOfLost = 8;
    ASSERT_GT(picture.size(), 4 * 512U);
    MtoolsVolume volume("40M", "-F 32 -s 1");
    volume.put("lead.bin", filler(KiB));
    volume.put("lost.bin", "\x89PNG\r\n\x1a\n" + std::string((10 * KiB) - 8, '\0'));
    volume.put("picture.jpg", picture);
    writeAroundALostFile(volume, "picture.jpg", inFrontOfLost, [] {});

    expectWhole(volume, "picture.jpg", picture, Named::yes);
}

/// As above, where a file of no known type in the folder, deleted before the text around the lost file was
/// written, lay behind the lost one: the text took its first cluster. Nothing on the volume puts the text
/// there, and nothing in the other file's bytes tells, but the way that the text's own shape found does, and
/// the other file is named, whether it is saved before the text or after it.
TEST(FatReadingChoice, AFileThatTheWayOfAnotherFoundByItsShapeCrossesIsNamed)
{
    // The root takes cluster 2, `later` 3 and `lead` 4-5, the packed cluster 7 and the other file 8. The
    // text takes 6 and 8.
    constexpr std::uint32_t inFrontOfLost = 6;
    const std::string text = filler(1000, 4);
    for (const bool isOtherFirst : {false, true}) {
        MtoolsVolume volume("40M", "-F 32 -s 1");
        volume.put("lead.bin", filler(KiB));
        volume.put("lost.bin", provingFiles().at("picture.png").substr(KiB, 500));
        volume.put("notes.txt", text);
        volume.put("other.dat", filler(400, 5));
        writeAroundALostFile(volume, "notes.txt", inFrontOfLost, [&] {
            volume.mtools("mcopy", "other.dat ::later/");
            volume.mtools("mdel", "::later/other.dat");
        });

        Recovery recovery(volume.image(), FileSystem::fat32);
        if (isOtherFirst) {
            const auto other = volume.saveDeleted(recovery, "other.dat");
            EXPECT_TRUE(other.isComplete);
            EXPECT_EQ(sha256(volume.saveDeleted(recovery, "notes.txt").bytes), sha256(text));
            const auto found = recovery.parser->takeDoubtsFoundLater();
            ASSERT_EQ(found.size(), 1U);
            EXPECT_TRUE(recovery.parser->entry(found.front().first).name.ends_with(u"ther.dat"));
            EXPECT_EQ(toUtf8(found.front().second), "another file holds one of its clusters");
            continue;
        }
        EXPECT_EQ(sha256(volume.saveDeleted(recovery, "notes.txt").bytes), sha256(text));
        const auto other = volume.saveDeleted(recovery, "other.dat");
        EXPECT_NE(sha256(other.bytes), sha256(filler(400, 5)));
        EXPECT_FALSE(other.isComplete);
        EXPECT_EQ(other.doubt, "another file holds one of its clusters");
        EXPECT_TRUE(recovery.parser->takeDoubtsFoundLater().empty());
    }
}

/// A web page written by mtools in two pieces, around a packed file and a text file, whose entries later
/// files took once they were deleted too. Behind its first cluster, the nearest free cluster whose bytes are
/// text is the other text's; the page's own is the one behind that, and only there does it end with the tag
/// that closes its root, as a whole page does. A C header's include guard closes at its end in the same way.
/// Each is named, as nothing proves text.
TEST(FatReadingChoice, AWebPageOrAHeaderIsReadAroundTextThatDoesNotEndItAsItEnds)
{
    // The root takes cluster 2, `later` 3 and `lead` 4-5; the packed file 7, the text 8, and the page or the
    // header 6 and 9.
    constexpr std::uint32_t inFrontOfLost = 6;
    const std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head><title>Notes</title></head>\n<body>\n<p>" +
        filler(700, 4) + "</p>\n</body>\n</html>\n";
    const std::string header = "/* Notes kept between runs. */\n#ifndef NOTES_H\n#define NOTES_H\n\n/* " +
                               filler(700, 4) + " */\nint notes(void);\n\n#endif /* NOTES_H */\n";
    for (const auto& [name, bytes] : {std::pair{"page.html", page}, std::pair{"notes.h", header}}) {
        MtoolsVolume volume("40M", "-F 32 -s 1");
        volume.put("lead.bin", filler(KiB));
        volume.put("lost.bin", provingFiles().at("picture.png").substr(KiB, 500));
        volume.put(name, bytes);
        volume.put("other.txt", filler(500, 5));
        volume.put("empty2.bin", "");
        writeAroundALostFile(volume, name, inFrontOfLost,
                             [&] { volume.mtools("mcopy", "other.txt ::later/"); });
        volume.mtools("mdel", "::later/other.txt");
        volume.mtools("mcopy", "empty2.bin ::later/");

        SCOPED_TRACE(name);
        expectWhole(volume, name, bytes, Named::yes);
    }
}

/// A text that mtools wrote in two pieces, around a web page of six clusters whose entry a later file took
/// once both were deleted. Read on from its first cluster, the text breaks where the page begins; behind that
/// cluster, the page's own text would hold as well, but the writer went around all of the page, and the text
/// goes on behind the cluster in which the page closes its root. It is named, as nothing proves text.
TEST(FatReadingChoice, ATextIsReadAroundAllOfAWebPageWhoseStartItMeets)
{
    // The root takes cluster 2, `later` 3 and `lead` 4-5; the text 6 and 13 on, and the page 7 to 12.
    constexpr std::uint32_t inFrontOfLost = 6;
    const std::string text = filler(2500, 7);
    MtoolsVolume volume("40M", "-F 32 -s 1");
    volume.put("lead.bin", filler(KiB));
    volume.put("lost.bin",
               "<!DOCTYPE html>\n<html>\n<body>\n<p>" + filler(2900, 8) + "</p>\n</body>\n</html>\n");
    volume.put("notes.txt", text);
    writeAroundALostFile(volume, "notes.txt", inFrontOfLost, [] {});

    expectWhole(volume, "notes.txt", text, Named::yes);
}

/// A text that mtools wrote in two pieces, around another text of four clusters whose entry a later file
/// took once both were deleted: a Python source, a script or a copyright file, which begins as a text does
/// and ends in the slack of its last cluster. Read as one run, the text holds through the other one's first
/// cluster where its second piece is short, and breaks at the other one's slack where it is long; either
/// way it goes on behind the cluster in which the other text ends. It is named, as nothing proves text.
TEST(FatReadingChoice, ATextIsReadAroundAnotherTextWhoseStartAndEndItMeets)
{
    // The root takes cluster 2, `later` 3 and `lead` 4-5; the text 6 and 11 on, and the other text 7 to 10.
    constexpr std::uint32_t inFrontOfLost = 6;
    for (const std::string& lost :
         {"\"\"\"Notes kept between runs.\"\"\"\n" + filler(1800, 8), "#!/bin/sh\n" + filler(1800, 8),
          "Format: https://example.org/copyright-format/1.0/\n" + filler(1800, 8)}) {
        for (const std::size_t size : {512 + 300, 512 + 2500}) {
            const std::string text = filler(size, 7);
            MtoolsVolume volume("40M", "-F 32 -s 1");
            volume.put("lead.bin", filler(KiB));
            volume.put("lost.bin", lost);
            volume.put("notes.txt", text);
            writeAroundALostFile(volume, "notes.txt", inFrontOfLost, [] {});

            SCOPED_TRACE(lost.substr(0, 4) + " " + std::to_string(size));
            expectWhole(volume, "notes.txt", text, Named::yes);
        }
    }
}

/// The same around one more file whose entry a later file took as well: a second text right behind the
/// first, which an underlined title begins, and which the reading around the first reads, then goes around
/// too; a packed file behind the text, at which the reading around it breaks, and which it goes on behind,
/// behind a gap; or a packed file of one cluster in front of a web page, where the text breaks, and behind
/// which a turn that skips it would land inside the page.
TEST(FatReadingChoice, ATextIsReadAroundAnotherTextAndTheFileBehindOrInFrontOfIt)
{
    struct Case {
        const char* story;
        std::string lost;
        std::uint32_t inFrontOfLost;
        std::string other;
        /// The cluster that the other file is written behind; 0 right behind the lost one.
        std::uint32_t inFrontOfOther;
        std::size_t size;
    };
    const std::string packed = provingFiles().at("picture.png").substr(KiB, 500);
    // The root takes cluster 2, `later` 3 and `lead` 4-5, and the text 6 and the clusters that are left.
    for (const Case& test : {
             Case{"two texts in a row", "#!/bin/sh\n" + filler(1800, 8), 6,
                  "Release notes\n=============\n\n" + filler(1200, 9), 0, 512 + 300},
             Case{"a text, then a packed file", "#!/bin/sh\n" + filler(1800, 8), 6, packed, 11,
                  (3 * 512) + 300},
             Case{"a packed file, then a page",
                  "<!DOCTYPE html>\n<html>\n<body>\n<p>" + filler(2900, 8) + "</p>\n</body>\n</html>\n", 7,
                  packed, 6, 2500},
         }) {
        const std::string text = filler(test.size, 7);
        MtoolsVolume volume("40M", "-F 32 -s 1");
        volume.put("lead.bin", filler(KiB));
        volume.put("lost.bin", test.lost);
        volume.put("other.bin", test.other);
        volume.put("notes.txt", text);
        volume.put("empty2.bin", "");
        writeAroundALostFile(volume, "notes.txt", test.inFrontOfLost, [&] {
            if (test.inFrontOfOther != 0)
                volume.setNextFree(test.inFrontOfOther);
            volume.mtools("mcopy", "other.bin ::later/");
        });
        volume.mtools("mdel", "::later/other.bin");
        volume.mtools("mcopy", "empty2.bin ::later/");

        SCOPED_TRACE(test.story);
        expectWhole(volume, "notes.txt", text, Named::yes);
    }
}

/// A deleted text that lies in one run, with a cluster inside it that begins as a text does, at a comment,
/// is read as that run, though another deleted text follows it: the text that begins there ends where the
/// run does, and is its own.
TEST(FatReadingChoice, ATextInOneRunIsNotReadAroundACommentInIt)
{
    const std::string text = filler(512, 7) + "# kept\n" + filler(900, 7);
    MtoolsVolume volume("40M", "-F 32 -s 1");
    volume.put("notes.txt", text);
    volume.put("other.txt", filler(1300, 8));
    volume.mtools("mcopy", "notes.txt other.txt ::");
    volume.mtools("mdel", "::notes.txt ::other.txt");

    expectWhole(volume, "notes.txt", text, Named::no);
}

/// On FAT16 of 2 KiB clusters, mtools wrote a text file in two pieces, around a packed file that it then
/// deleted, and the piece behind was a cluster that ended in the slack behind the text; then a second text
/// file in the packed file's place and on around that cluster, and deleted both. Read as one run, the second
/// file's text goes on into the first one's and breaks inside that cluster: the turn around it lies in front
/// of where its shape broke, and its shape finds it. It is named, as nothing proves text.
TEST(FatReadingChoice, ATextFileIsReadAroundTheClusterInWhichAnotherTextEnds)
{
    // `lead` takes cluster 2, the packed file 4 to 7, the first text 3 and 8, and the second 4 to 7 and 9 on.
    constexpr std::size_t cluster = 2 * KiB;
    const std::string first = filler(cluster + 1000, 5);
    const std::string second = filler(9 * cluster, 6);
    MtoolsVolume volume;
    putAPackedFileBehindAGap(volume, 4);
    volume.put("first.txt", first);
    volume.put("second.txt", second);
    volume.mtools("mcopy", "first.txt ::");
    volume.mtools("mdel", "::packed.gz");
    volume.mtools("mcopy", "second.txt ::");
    volume.mtools("mdel", "::first.txt ::second.txt");

    Recovery recovery(volume.image(), FileSystem::fat16);
    const auto saved = volume.saveDeleted(recovery, "second.txt");
    EXPECT_EQ(sha256(saved.bytes), sha256(second));
    EXPECT_FALSE(saved.isComplete);
}

/// On FAT32 of 2 KiB clusters, mtools wrote a web page around two packed files, each longer than any turn
/// skips, and a short note between them, in a folder whose slots later files took once all were deleted.
/// Read as one run, the page's text breaks at the first packed file; behind a gap, at the note's cluster, it
/// holds for the note's few hundred bytes and breaks inside that cluster at its slack. The readings that go
/// on behind a second gap go on from the page's text as it stood at the start of that cluster, and the
/// page's own, behind the second packed file, ends it as a page ends. It is named, as nothing proves text.
TEST(FatReadingChoice, AWebPageGoesOnBehindAGapFromTheClusterInWhichItsTextBroke)
{
    // The root takes cluster 2 and `later` 3; the page 4 and 5, the packed files 6 to 11 and 13 to 18, the
    // note 12, and the page 19.
    const std::string page =
        "<!DOCTYPE html>\n<html>\n<body>\n<p>" + filler(5000, 4) + "</p>\n</body>\n</html>\n";
    ASSERT_GT(page.size(), 4 * KiB + 700);
    ASSERT_LT(page.size(), 6 * KiB);
    MtoolsVolume volume("160M", "-F 32 -s 4");
    volume.put("packed.bin", std::string(12 * KiB, '\0'));
    volume.put("note.txt", filler(700, 5));
    volume.put("page.html", page);
    for (const char* empty : {"empty1.bin", "empty2.bin", "empty3.bin"})
        volume.put(empty, "");
    volume.setNextFree(firstFree);
    volume.mtools("mmd", "::later");
    volume.setNextFree(6);
    volume.mtools("mcopy", "packed.bin ::later/first.bin");
    volume.mtools("mcopy", "note.txt ::later/");
    volume.mtools("mcopy", "packed.bin ::later/second.bin");
    volume.setNextFree(4);
    volume.mtools("mcopy", "page.html ::");
    volume.mtools("mdel", "::page.html ::later/first.bin ::later/note.txt ::later/second.bin");
    volume.mtools("mcopy", "empty1.bin empty2.bin empty3.bin ::later/");

    expectWhole(volume, "page.html", page, Named::yes);
}

/// On FAT32 of 512-byte clusters, mtools wrote a translation catalogue around a file, which it then deleted;
/// then a text file in that file's place, and deleted both. Read as one run, the catalogue takes the text's
/// first cluster; read around the text, its tables and strings hold together. The text there runs on longer
/// than any string of the catalogue: it cannot be the catalogue's, and the text is not named for it. Beside
/// a catalogue that holds a longer string, it may be, and the text is named.
TEST(FatReadingChoice, TextLongerThanAnyStringOfACatalogueIsNoneOfItsBytes)
{
    // The root takes cluster 2 and `lead` 3; the file in the way 6 and 7, the catalogue 4, 5 and 8, and then
    // the text 6 and 7.
    constexpr std::uint32_t inFrontOfTheWay = 5;
    const std::string text = filler(KiB, 7);
    for (const auto& [longest, isNamed] : {std::pair{std::size_t{0}, false}, {std::size_t{600}, true}}) {
        const std::string translations = catalogue(longest == 0 ? 10 : 4, longest);
        ASSERT_GT(translations.size(), KiB);
        ASSERT_LE(translations.size(), 3 * 512U);
        MtoolsVolume volume("40M", "-F 32 -s 1");
        volume.put("lead.bin", filler(512));
        volume.put("way.bin", filler(KiB, 1));
        volume.put("notes.txt", text);
        volume.put("texts.mo", translations);
        volume.setNextFree(firstFree);
        volume.mtools("mcopy", "lead.bin ::");
        volume.setNextFree(inFrontOfTheWay);
        volume.mtools("mcopy", "way.bin ::");
        volume.setNextFree(firstFree);
        volume.mtools("mcopy", "texts.mo ::");
        volume.mtools("mdel", "::way.bin");
        volume.setNextFree(inFrontOfTheWay);
        volume.mtools("mcopy", "notes.txt ::");
        volume.mtools("mdel", "::texts.mo ::notes.txt");

        Recovery recovery(volume.image(), FileSystem::fat32);
        const auto saved = volume.saveDeleted(recovery, "notes.txt");
        EXPECT_EQ(sha256(saved.bytes), sha256(text)) << longest;
        EXPECT_EQ(saved.isComplete, !isNamed) << longest << ": " << saved.doubt;
        if (isNamed) {
            EXPECT_EQ(saved.doubt, "another file holds one of its clusters");
        }
        EXPECT_EQ(sha256(volume.saveDeleted(recovery, "texts.mo").bytes), sha256(translations)) << longest;
    }
}

/// What stood in the way of a file that was written around a file whose entry is lost since.
enum class Around {
    /// A live file behind the lost one: the file lies in the front of a free run, and on behind the live one.
    liveFileToo,
    /// Nothing else: the file lies in one free run, and its checks tell where the lost one stood.
    lostFileAlone,
    /// A live file behind the lost one, and a later file has taken the file's cluster behind that since.
    clusterTakenSince,
    /// Nothing else, but the lost one was forty clusters long, which no turn that the volume shows skips:
    /// the format's checks find where the file goes on, part by part, or, for gzip and xz, which are checked
    /// from their first byte each time, as the files are small, from the start of each reading.
    largeLostFile,
};

/// A file whose checksums cover it, written by mtools in the free clusters in front of a file in a folder,
/// and on behind it; then it and the file in the folder were deleted, and that one's slot went to an empty
/// file. The volume shows no entry for what the file went around: its checksums find the way, and it comes
/// back whole and unnamed. Where a later file has taken one of its clusters since, no way that the volume
/// allows holds, and it is named for that. None comes back with other bytes unnamed.
TEST(FatReadingChoice, AFileWrittenAroundOneWhoseEntryIsLostIsWholeByItsChecksumsOrNamedForThem)
{
    // mtools looks for free clusters behind the hint. The root takes cluster 2, `later` 3 and `lead` 4-5;
    // `lost` 9-10, or 9-48 where it is large, and `hold` 11-12. The file takes 6-8 and 13 on, or 11 on
    // where there is no `hold`, or 49 on.
    constexpr std::uint32_t inFrontOfLost = 8;
    constexpr std::uint32_t endOfHold = 12;
    for (const auto& [name, bytes] : provingFiles()) {
        for (const Around around :
             {Around::liveFileToo, Around::lostFileAlone, Around::clusterTakenSince, Around::largeLostFile}) {
            MtoolsVolume volume("40M", "-F 32 -s 1");
            volume.put("lead.bin", filler(KiB));
            volume.put("lost.bin", filler(around == Around::largeLostFile ? 20 * KiB : KiB, 1));
            volume.put("hold.bin", filler(KiB, 2));
            volume.put(name, bytes);
            volume.put("taker.bin", filler(300, 3));
            writeAroundALostFile(volume, name, inFrontOfLost, [&] {
                if (around == Around::liveFileToo || around == Around::clusterTakenSince)
                    volume.mtools("mcopy", "hold.bin ::");
            });
            if (around == Around::clusterTakenSince) {
                volume.setNextFree(endOfHold);
                volume.mtools("mcopy", "taker.bin ::later/");
            }

            Recovery recovery(volume.image(), FileSystem::fat32);
            ASSERT_FALSE(hasDeletedEntryIn(recovery, "later/")) << name;
            const auto saved = volume.saveDeleted(recovery, name);
            const int story = static_cast<int>(around);
            if (around == Around::clusterTakenSince) {
                EXPECT_FALSE(saved.isComplete) << name;
                EXPECT_EQ(saved.doubt, "its checksums fail") << name;
            } else {
                EXPECT_TRUE(saved.isComplete) << name << " " << story << ": " << saved.doubt;
                EXPECT_EQ(sha256(saved.bytes), sha256(bytes)) << name << " " << story;
            }
        }
    }
}

/// A gzip'd text written by mtools around a file in a folder, in front of a live one; then it and the file in
/// the folder were deleted, and that one's slot went to an empty file. Its checksums tell nothing before its
/// end, and so nothing of the stretch in which a reading went wrong, nor of which way along the volume leads
/// further: the ends of the stretches are turned, a cluster first, and each way a turn at a time before
/// either is turned more at once. The lost file stood nine clusters in; or behind three files in the way,
/// deleted after it, read around which one turn more finds it, and read through which no three do. Or it
/// stood twenty clusters in, with no file in the way: no turn finds it, and of the clusters behind which the
/// file may break, more than are tried nearest first, the one where the lost file's text shows comes first.
TEST(FatReadingChoice, AGzipFileWrittenAroundALostFileIsWholeByChecksumsThatTellOnlyAtItsEnd)
{
    struct Case {
        std::uint32_t inFrontOfLost;
        bool isInFrontOfALiveFile;
        bool isBehindDeletedFiles;
    };
    const std::array inItsWay{"way1.bin", "way2.bin", "way3.bin"};
    for (const Case& test : {Case{14, true, false}, Case{16, true, true}, Case{25, false, false}}) {
        MtoolsVolume volume("40M", "-F 32 -s 1");
        volume.put("lead.bin", filler(KiB));
        volume.put("lost.bin", filler(512, 1));
        volume.put("hold.bin", filler(512, 2));
        for (std::size_t index = 0; index < inItsWay.size(); ++index)
            volume.put(inItsWay.at(index), filler(512, index + 3));
        volume.put("notes.txt", filler(40'000, 7));
        volume.folder.run("gzip -nc notes.txt >notes.gz");
        const std::string notes = readFile(volume.folder / "notes.gz");
        ASSERT_GT(notes.size(), (test.inFrontOfLost - 4) * 512U);
        // The root takes cluster 2, `later` 3 and `lead` 4-5; `lost` 15 and `hold` 16, and the file 6-14 and
        // 17 on. Or the files in its way take 8, 11 and 14, `lost` 17 and `hold` 18, and the file 6-7, 9-10,
        // 12-13, 15-16 and 19 on. Or `lost` takes 26, and the file 6-25 and 27 on.
        writeAroundALostFile(volume, "notes.gz", test.inFrontOfLost, [&] {
            if (test.isInFrontOfALiveFile)
                volume.mtools("mcopy", "hold.bin ::");
            for (std::size_t index = 0; test.isBehindDeletedFiles && index < inItsWay.size(); ++index) {
                volume.setNextFree(static_cast<std::uint32_t>(7 + (3 * index)));
                volume.mtools("mcopy", std::string(inItsWay.at(index)) + " ::");
            }
        });
        if (test.isBehindDeletedFiles)
            volume.mtools("mdel", "::way1.bin ::way2.bin ::way3.bin");

        Recovery recovery(volume.image(), FileSystem::fat32);
        ASSERT_FALSE(hasDeletedEntryIn(recovery, "later/"));
        const auto saved = volume.saveDeleted(recovery, "notes.gz");
        EXPECT_TRUE(saved.isComplete) << test.inFrontOfLost << ": " << saved.doubt;
        EXPECT_EQ(sha256(saved.bytes), sha256(notes)) << test.inFrontOfLost;
    }
}

/// On FAT32: the folder `later` behind the root, each lost file into it at its cluster, and the file `name`
/// from the first free cluster on, around them. Then all are deleted, and empty files take the lost ones'
/// slots, so that the volume shows no entry for what the file went around.
void writeAroundLostFiles(MtoolsVolume& volume, const std::string& name,
                          std::span<const std::pair<const char*, std::uint32_t>> lost)
{
    volume.put("empty.bin", "");
    volume.setNextFree(firstFree);
    volume.mtools("mmd", "::later");
    std::string deleted = "::" + name;
    for (const auto& [lostName, cluster] : lost) {
        volume.setNextFree(cluster - 1);
        volume.mtools("mcopy", std::string(lostName) + " ::later/");
        deleted += " ::later/" + std::string(lostName);
    }
    volume.setNextFree(firstFree);
    volume.mtools("mcopy", name + " ::");
    volume.mtools("mdel", deleted);
    for (std::size_t index = 0; index < lost.size(); ++index)
        volume.mtools("mcopy", "empty.bin ::later/empty" + std::to_string(index) + ".bin");
}

/// Text of words drawn by a seed: packed, it holds no stretch that a decoder takes whatever it holds, as it
/// would an incompressible one.
std::string words(std::size_t size, unsigned seed)
{
    constexpr std::array vocabulary{"volume", "cluster", "entry", "deleted", "folder", "bytes",
                                    "saved",  "file",    "table", "record",  "the",    "of",
                                    "and",    "a",       "is",    "whole"};
    std::string text;
    for (std::uint32_t state = seed; text.size() < size;) {
        state = (state * 1'103'515'245U) + 12'345U;
        text += vocabulary.at((state >> 16U) % vocabulary.size());
        text += (state >> 12U) % 11 == 0 ? '\n' : ' ';
    }
    return text.substr(0, size);
}

/// A Debian package written by mtools in clusters of 4 KiB around two files in a folder, far into its data,
/// whose entries their deletion and empty files in their slots left no trace of. Its control member holds
/// however it is read, and the checks of its data only at the stream's end; but its data's decoder breaks
/// soon behind the first cluster that is not the package's, and that tells where it goes on. It comes back
/// whole and unnamed.
TEST(FatReadingChoice, APackageWrittenAroundLostFilesFarIntoItsDataIsWholeByWhereItsDecoderBreaks)
{
    // The root takes cluster 2 and `later` 3; `lost1` 30 and `lost2` 60, and the package 4-29, 31-59 and 61
    // on.
    constexpr std::array lost{std::pair{"lost1.bin", 30U}, std::pair{"lost2.bin", 60U}};
    MtoolsVolume volume("300M", "-F 32 -s 8");
    volume.folder.run("mkdir -p tool/DEBIAN tool/usr/share/doc/tool");
    patchFile(volume.folder / "tool/DEBIAN/control", 0,
              "Package: tool\nVersion: 1.0\nArchitecture: all\nMaintainer: Someone <someone@example.org>\n"
              "Description: a small tool\n");
    patchFile(volume.folder / "tool/usr/share/doc/tool/notes.txt", 0, words(2 * MiB, 1));
    volume.folder.run("SOURCE_DATE_EPOCH=1700000000 dpkg-deb --root-owner-group -Zxz --build tool tool.deb");
    const std::string package = readFile(volume.folder / "tool.deb");
    ASSERT_GT(package.size(), 64 * 4 * KiB) << "it reaches behind both";
    for (const auto& [name, cluster] : lost)
        volume.put(name, filler(4 * KiB, cluster));
    writeAroundLostFiles(volume, "tool.deb", lost);
    expectWhole(volume, "tool.deb", package, Named::no);
}

/// A gzip'd text written by mtools around four files in its way, each in front of a file in a folder: the
/// files in its way deleted after it, the others with it, and their slots taken by empty files, so that the
/// volume shows no entry for them. Its checksums tell nothing before its end, and no three turns find the
/// way; but a writer breaks a file where it meets one in its way, as the reading does where it first turns,
/// and behind that the file goes on at a free cluster ahead. It comes back whole and unnamed.
TEST(FatReadingChoice, AGzipFileWrittenAroundManyFilesIsWholeByAGapWhereItsReadingFirstTurns)
{
    // The root takes cluster 2 and `later` 3; the files in its way 40, 42, 44 and 46, the lost ones 41, 43,
    // 45 and 47, and the file 4-39 and 48 on: its first piece is longer than the clusters behind which a
    // file whose checks tell where they break would be tried.
    constexpr std::array lost{std::pair{"lost1.bin", 41U}, std::pair{"lost2.bin", 43U},
                              std::pair{"lost3.bin", 45U}, std::pair{"lost4.bin", 47U}};
    MtoolsVolume volume("40M", "-F 32 -s 1");
    std::string inItsWay;
    for (std::uint32_t index = 0; index < lost.size(); ++index) {
        const std::string name = "way" + std::to_string(index) + ".bin";
        volume.put(name, filler(512, index));
        volume.setNextFree(39 + (2 * index));
        volume.mtools("mcopy", name + " ::");
        inItsWay += " ::" + name;
    }
    for (const auto& [name, cluster] : lost)
        volume.put(name, filler(512, cluster));
    volume.put("notes.txt", filler(80'000, 7));
    volume.folder.run("gzip -nc notes.txt >notes.gz");
    const std::string notes = readFile(volume.folder / "notes.gz");
    ASSERT_GT(notes.size(), 36 * 512) << "it reaches behind them";
    writeAroundLostFiles(volume, "notes.gz", lost);
    volume.mtools("mdel", inItsWay);
    expectWhole(volume, "notes.gz", notes, Named::no);
}

/// A picture of chunks of 32 KiB, as ImageMagick writes them, written by mtools around a file in a folder,
/// two hundred kilobytes long, that begins twelve clusters of 2 KiB, or forty of 512 bytes, into its third
/// chunk; the volume shows no entry for that file. Its checks fail at the end of the chunk, wherever it
/// breaks; only a reading that goes on at the right one of the hundreds of free clusters ahead, behind the
/// right one of the clusters of the chunk, holds. Most of those readings put the next chunk's header where
/// other bytes lie, which tells at once, and so every cluster of the chunk is tried; it comes back whole and
/// unnamed.
TEST(FatReadingChoice, APictureWrittenAroundALargeLostFileFarIntoAChunkIsWholeByItsChecksums)
{
    constexpr std::size_t chunkData = 32 * KiB;
    std::string picture = "\x89PNG\r\n\x1A\n" + pngChunk("IHDR", bigEndian(640, 4) + bigEndian(480, 4) +
                                                                     std::string("\x08\x02\0\0\0", 5));
    for (unsigned chunk = 0; chunk < 10; ++chunk)
        picture += pngChunk("IDAT", words(chunkData, chunk + 1));
    picture += pngChunk("IEND", "");
    // The root takes cluster 2, `later` 3, and the picture 4 on, around `lost`: the third chunk begins at
    // byte 65,593, in its cluster 32 of 2 KiB or 128 of 512 bytes, and `lost` at its cluster 44 or 168.
    for (const auto& [format, lostAt] : {std::pair{"-F 32 -s 4", 48U}, std::pair{"-F 32 -s 1", 172U}}) {
        MtoolsVolume volume("300M", format);
        volume.put("picture.png", picture);
        volume.put("lost.bin", filler(200 * KiB, 1));
        writeAroundLostFiles(volume, "picture.png", std::array{std::pair{"lost.bin", lostAt}});
        SCOPED_TRACE(format);
        expectWhole(volume, "picture.png", picture, Named::no);
    }
}

/// A Java archive of deflated members, written by mtools in clusters of 512 bytes around a long text that
/// was deleted after it, and then around a file in a folder whose entry is lost; the text keeps its entry.
/// Read through the text or around it, the archive breaks at the same cluster, and a reading through it
/// goes on behind a gap only across the whole text. A member's decoder breaks within a few bytes of where
/// other bytes begin, so that only the clusters of the member in front of that can be where the archive
/// broke, and the search reaches across: it comes back whole and unnamed.
TEST(FatReadingChoice, AnArchiveWrittenAroundALongTextAndALostFileIsWholeByWhereAMemberBreaks)
{
    // The root takes cluster 2 and `later` 3; the archive 4-9, the text 10-1409, `lost` 1410-1423, and the
    // archive on from 1424.
    constexpr std::uint32_t text = 10;
    constexpr std::uint32_t textClusters = 1400;
    MtoolsVolume volume("40M", "-F 32 -s 1");
    volume.folder.run("mkdir -p app/org/example");
    for (unsigned member = 0; member < 30; ++member)
        patchFile(volume.folder / ("app/org/example/part" + std::to_string(member) + ".properties"), 0,
                  words(6000, member + 1));
    volume.folder.run("cd app && zip -qX ../app.jar org/example/*.properties");
    const std::string archive = readFile(volume.folder / "app.jar");
    ASSERT_GT(archive.size(), 12 * KiB) << "it reaches behind both";
    volume.put("notes.txt", words(textClusters * 512, 99));
    volume.put("lost.bin", filler(14 * 512, 1));
    volume.setNextFree(text - 1);
    volume.mtools("mcopy", "notes.txt ::");
    writeAroundLostFiles(volume, "app.jar", std::array{std::pair{"lost.bin", text + textClusters}});
    volume.mtools("mdel", "::notes.txt");
    expectWhole(volume, "app.jar", archive, Named::no);
}

/// A Java archive that mtools wrote in two pieces, around a drawing whose entry a later file took once both
/// were deleted, inside its last member's last stored block. Read as one run, that member's decoder copies
/// the drawing and the rest without breaking, and only its CRC fails, which tells no place. The archive goes
/// on first at the nearest free cluster behind the drawing that shows no other file's bytes, where its checks
/// hold, and it is not named.
TEST(FatReadingChoice, AnArchiveIsReadAroundALostFileWhereItsChecksFailWithoutTellingWhere)
{
    // The root takes cluster 2, `later` 3 and `lead` 4-5; the archive 6 to 13 and 16 on, the drawing 14-15.
    constexpr std::uint32_t inFrontOfLost = 13;
    const std::string drawing =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg>\n" + filler(900, 3) + "\n</svg>\n";
    // Packed bytes, which no text or file's start shows, as a member of a Java archive holds.
    std::string packed;
    for (std::uint32_t state = 7; packed.size() < 9000;) {
        state = (state * 1103515245U) + 12345U;
        packed += static_cast<char>(state >> 24U);
    }
    const std::string archive = zipOfStoredBlocks(packed, 300, 2);
    MtoolsVolume volume("40M", "-F 32 -s 1");
    volume.put("lead.bin", filler(KiB));
    volume.put("lost.bin", drawing);
    volume.put("app.jar", archive);
    writeAroundALostFile(volume, "app.jar", inFrontOfLost, [] {});

    expectWhole(volume, "app.jar", archive, Named::no);
}

/// A file whose checksums cover it, written by mtools around a live file and around the first piece of a
/// file that lay in pieces itself, since a larger file in its way then; that one, and the file, were deleted
/// after it. Read around the live file alone, it crosses that first piece; read around the deleted files
/// too, it skips its own clusters behind them, where the larger one lay. Its checks find where it goes on:
/// behind the first piece, four clusters in.
TEST(FatReadingChoice, AFileWrittenAroundTheFirstPieceOfAnotherIsWholeByItsChecksums)
{
    // The root takes cluster 2 and `live` 5-6; `pieces` 7-10, and behind `large` on. The file takes 3-4 and
    // 11 on, where `large` lay.
    constexpr std::uint32_t live = 5;
    constexpr std::uint32_t firstPiece = 7;
    constexpr std::uint32_t large = 11;
    for (const auto& [name, bytes] : provingFiles()) {
        MtoolsVolume volume("40M", "-F 32 -s 1");
        volume.put("live.bin", filler(KiB));
        volume.put("large.bin", filler(bytes.size() + (4 * KiB), 1));
        volume.put("pieces.bin", filler(4 * KiB, 2));
        volume.put(name, bytes);
        volume.setNextFree(live);
        volume.mtools("mcopy", "live.bin ::");
        volume.setNextFree(large);
        volume.mtools("mcopy", "large.bin ::");
        volume.setNextFree(firstPiece);
        volume.mtools("mcopy", "pieces.bin ::");
        volume.mtools("mdel", "::large.bin");
        volume.setNextFree(firstFree);
        volume.mtools("mcopy", name + " ::");
        volume.mtools("mdel", "::pieces.bin ::" + name);

        Recovery recovery(volume.image(), FileSystem::fat32);
        const auto saved = volume.saveDeleted(recovery, name);
        EXPECT_TRUE(saved.isComplete) << name << ": " << saved.doubt;
        EXPECT_EQ(sha256(saved.bytes), sha256(bytes)) << name;
    }
}

/// The same, written by exfat-fuse, where the first file in its way grew into its second cluster since, and
/// stayed or was deleted too. Whatever the volume says of a deleted file, none comes back with other bytes
/// unnamed.
TEST(ExFatReadingChoice, AFileWrittenAroundOthersIsWholeByItsChecksumsOrNamedForThem)
{
    const TestVolume volume("exfat-proofs");
    Recovery recovery(volume.path(), FileSystem::exFat);
    std::size_t proving = 0;
    for (const auto& [path, line] : volume.manifest()) {
        // A later entry took the slots of the first gap in each folder.
        if (!line.isDeleted || !recovery.entries.contains(path))
            continue;
        const auto saved = recovery.save(path);
        EXPECT_TRUE(!saved.isComplete || sha256(saved.bytes) == line.hash) << path;
        if (path.ends_with(".bin") || path.ends_with(".txt"))
            continue;
        ++proving;
        if (line.isOverwritten) {
            EXPECT_FALSE(saved.isComplete) << path;
            EXPECT_EQ(saved.doubt, "its checksums fail") << path;
        } else {
            EXPECT_TRUE(saved.isComplete) << path << ": " << saved.doubt;
            EXPECT_EQ(sha256(saved.bytes), line.hash) << path;
        }
    }
    EXPECT_EQ(proving, 13U);
    // In `reached`, a gzip'd file went on past the file deleted after it into the first cluster of a text.
    // The text's own first bytes tell: the middle of a compressed stream holds bytes that no text has.
    EXPECT_EQ(recovery.save("reached/letter.txt").doubt, "its first bytes are not text");
}

/// Asks for a stop from its `stopAt`-th stop check on.
class StopAfter final : public Progress {
public:
    explicit StopAfter(unsigned stopAt)
        : stopAt_(stopAt)
    {
    }

    bool stopRequested() override { return ++asked_ >= stopAt_; }
    unsigned asked() const { return asked_; }

private:
    unsigned stopAt_;
    unsigned asked_ = 0;
};

/// Checked side by side with the saves of a whole folder, the readings of the deleted files are those that
/// each file's own save chooses; and where a stop comes while a save waits for one, whenever it comes, none
/// that it cut is kept.
TEST(ExFatReadingChoice, ReadingsCheckedBesideTheSavesAreThoseThatEachSaveChooses)
{
    const TestVolume volume("exfat-proofs");
    Recovery alone(volume.path(), FileSystem::exFat);
    std::map<std::string, Recovery::Saved> saved;
    std::vector<EntryId> files;
    for (const auto& [path, id] : alone.entries) {
        files.push_back(id);
        if (!alone.parser->entry(id).isFolder)
            saved[path] = alone.save(path);
    }
    for (const unsigned stopAt : {1U, 2U, 3U, 5U, 8U, UINT_MAX}) {
        Recovery ahead(volume.path(), FileSystem::exFat);
        ahead.parser->prepareToSave(files, ahead.progress);
        StopAfter stopping(stopAt);
        for (const auto& [path, alike] : saved) {
            if (stopping.asked() < stopAt) {
                StringSink sink;
                std::ignore = ahead.parser->saveFileData(ahead.id(path), sink, stopping);
            }
            const auto again = ahead.save(path);
            EXPECT_EQ(sha256(again.bytes), sha256(alike.bytes)) << path << ", stopped at " << stopAt;
            EXPECT_EQ(again.isComplete, alike.isComplete) << path << ", stopped at " << stopAt;
            EXPECT_EQ(again.doubt, alike.doubt) << path << ", stopped at " << stopAt;
        }
    }
}

} // namespace
} // namespace morvask
