/*
 * Carves small volumes built in memory and compares the starts and sizes that come back with an
 * expected text. Each row of the case table pairs a definition with a volume; a FlatReader over a
 * MemorySource hands the bytes to a myJpg, and the callback of carveFiles writes down what was
 * found. carvedPictures takes the same path for a fixture with PNG and GIF files, which its test
 * then damages. The source has to be open and the definitions added before carveFiles runs. The
 * last two tests pin the stored form of definitions and the limits on loading them.
 */
#include "raw/engine/carving_engine.h"
#include "support/memory_files.h"
#include "support/test_disks.h"

namespace morvask {
namespace {

using namespace std::string_literals;

// In a start signature 2A stands for any byte, so this one matches the BEGN that file() writes.
DefinitionTexts definition(Text endSig, Text approxSize = u"8192")
{
    DefinitionTexts texts;
    texts.ext = u"ext";
    texts.startSig = u"42,2A,47,4E"; // B*GN
    texts.endSig = std::move(endSig);
    texts.approxSize = std::move(approxSize);
    return texts;
}

// Takes the texts by value and sets the named members in that copy, so one base definition can
// serve several cases.
DefinitionTexts with(DefinitionTexts texts,
                     std::initializer_list<std::pair<Text DefinitionTexts::*, Text>> fields)
{
    for (const auto& [field, value] : fields)
        texts.*field = value;
    return texts;
}

/// A file of this size with these last bytes, and zeros to the end of its sector.
std::string file(std::size_t size, const std::string& ending, const std::string& beginning = "BEGN")
{
    // The size has to be at least that of beginning and ending together, since the subtraction is
    // unsigned.
    std::string bytes = beginning + filler(size - beginning.size() - ending.size()) + ending;
    // The padding puts the next file on a sector's start: file(700, "END!") takes 1024 bytes, so
    // what is added behind it begins at 1024.
    bytes.resize(roundUp(size, sectorSize));
    return bytes;
}

struct CarvingCase {
    const char* name;
    DefinitionTexts definition;
    std::string volume;
    /// "start+size" for each file, with a '?' when its size is a guess.
    std::string expected;
};

class Carving : public testing::TestWithParam<CarvingCase> {};

TEST_P(Carving, FindsTheFiles)
{
    FlatReader reader;
    ASSERT_TRUE(reader.openSource(std::make_unique<MemorySource>(ByteView::of(GetParam().volume))).opened);
    myJpg engine;
    ASSERT_TRUE(engine.addDefinitions({{FileSettingRecord::of(GetParam().definition)}}));
    Progress progress;
    Text found;
    EXPECT_TRUE(engine.carveFiles(reader, reader.size(), progress, [&found](const CarvedFile& carved) {
        // The finds are joined in the order in which they are reported, so the expected text pins
        // that order too.
        found += format(u"%d+%d%s ", carved.start, carved.size, carved.isExact ? u"" : u"?");
    }));
    EXPECT_EQ(toUtf8(trimmed(found)), GetParam().expected);
}

std::vector<CarvingCase> carvingCases()
{
    // Cases with this definition turn on what follows END! in its sector. Zeros or a line end make
    // the end exact, and the line end counts as part of the file: file(513, "END!\n") has its
    // newline alone in the second sector and still measures 513.
    const DefinitionTexts ended = definition(u"45,4E,44,21");
    // The size field holds what follows the header, so a file measures the field plus headerSize.
    const DefinitionTexts sized = with(definition({}), {{&DefinitionTexts::sizeFieldOffset, u"4"},
                                                        {&DefinitionTexts::sizeFieldBytes, u"4"},
                                                        {&DefinitionTexts::headerSize, u"8"}});
    // The header of 8 bytes is left out of the field: a file of 1024 stores 1016, and 1016 + 8
    // gives 1024 again.
    const auto withSize = [](std::size_t size) { return file(size, {}, "BEGN" + littleEndian(size - 8, 4)); };
    // The four 2A skip the RIFF size, and the signature stops after AV, so it matches both "AVI "
    // and "AVIX". An extension must still be joined to the file in front: 1000 + 600 = 1600.
    const DefinitionTexts avi = with(sized, {{&DefinitionTexts::startSig, u"52,49,46,46,2A,2A,2A,2A,41,56"}});
    const auto riff = [](std::size_t size, const std::string& form) {
        return "RIFF" + littleEndian(size - 8, 4) + form + filler(size - 12);
    };
    // The first four bytes are the size of the ftyp box, whose lowest byte may vary. The expected
    // 3000 is less than the 4124 bytes of boxes in one case, where the boxes win but the size
    // stays a guess.
    const DefinitionTexts film =
        with(definition({}, u"3000"), {{&DefinitionTexts::startSig, u"00,00,00,2A,66,74,79,70"}});
    const auto box = [](std::size_t size, const std::string& type) {
        return bigEndian(size, 4) + type + filler(size - 8);
    };
    const DefinitionTexts song = with(film, {{&DefinitionTexts::startSig, u"49,44,33"}});
    // The s suffix keeps the zero bytes, at which a plain literal would end. The tag's size is
    // zero, so the first frame follows these 10 bytes at once.
    const std::string id3 = "ID3\3\0\0\0\0\0\0"s;
    // A frame is 144 * 128000 / 44100 = 417 bytes, 4 of them header. Three frames behind the tag
    // and a TAG block of 128 give 10 + 1251 + 128 = 1389.
    const std::string frame = "\xFF\xFB\x90\0"s + filler(413); // 128 kbit/s at 44.1 kHz
    const DefinitionTexts jpeg = with(definition(u"FF,D9"), {{&DefinitionTexts::startSig, u"FF,D8"}});
    // A start of image and then a scan header that holds nothing but its own length, so all that
    // follows is scan data up to FF D9.
    const std::string jpegStart = "\xFF\xD8\xFF\xDA\0\2"s;
    // A comment extension with blocks of 255 and 238 bytes brings the file to exactly 512: 13 + 2
    // + 256 + 239 + 2. No zeros follow its end, so its size can be exact only if the blocks are
    // followed.
    const std::string gif =
        "GIF89a" + std::string(7, '\0') + "!\xFE\xFF" + filler(255) + '\xEE' + filler(238) + "\0;"s;
    // EndAcrossAChunk puts the last byte of END! just behind 256 KiB. In TwoCleanEndsGiveTheLonger
    // the second block has no BEGN, so it may belong to the first file: 512 + 100 = 612, a guess.
    // NoEndAtAll limits one file by the next start and the other by the expected 8192. A size
    // field of 9000 exceeds that 8192 and yields no file, while one of 2000 with 1024 bytes left
    // is cut to those. Skip passes over the start at 512 but not the one at 1024, so 1100 acts as
    // two whole sectors.
    return {
        {"EndsAnywhere", ended, file(700, "END!") + file(1024, "END!") + file(514, "END!"),
         "0+700 1024+1024 2048+514"},
        {"EndAcrossAChunk", definition(u"45,4E,44,21", {}), file((256 * KiB) + 1, "END!"), "0+262145"},
        {"LineEnds", ended, file(600, "END!\r\n") + file(513, "END!\n"), "0+600 1024+513"},
        {"EndThatEndsInZeros", definition(u"45,4E,00,00"), file(600, "EN\0\0"s), "0+600"},
        {"EarlyEndInTheData", ended, file(2000, "END!", "BEGN early END!\n"), "0+2000"},
        {"TwoCleanEndsGiveTheLonger", ended, file(100, "END!") + file(100, "END!", "more"), "0+612?"},
        {"ChanceAtASectorsEnd", definition(u"45,4E"),
         file(100, "EN") + file(512, "EN", "other") + filler(512), "0+100"},
        {"GifThatFillsItsSector", with(definition(u"00,3B"), {{&DefinitionTexts::startSig, u"47,49,46"}}),
         gif + filler(99) + "\0;"s + filler(411), "0+512"},
        {"JpegThatFillsItsSector", jpeg,
         file(512, "\xFF\xD9", jpegStart) + file(512, "\xFF\xD9", "other") + filler(512), "0+512"},
        {"JpegWithJunkBehindIt", jpeg,
         file(512, "\xFF\xD9junk", jpegStart) + file(512, "\xFF\xD9", "other") + filler(512), "0+1024?"},
        {"JunkBehindTheEnd", ended, file(1024, "END!junk", "BEGN END!") + filler(512), "0+1020?"},
        {"NoEndAtAll", ended, file(1024, {}) + file(20'000, {}), "1024+8192? 0+1024?"},
        {"SizeFieldsBackToBack", sized, withSize(1024) + withSize(513) + withSize(20),
         "0+1024 1024+513 2048+20"},
        {"SizeFieldBeyondTheVolumeOrTheExpected", sized, withSize(9000) + withSize(2000).substr(0, 1024),
         "9216+1024?"},
        {"SizeFieldInFrontOfALongHeader", with(sized, {{&DefinitionTexts::headerSize, u"600"}}),
         file(1500, {}, "BEGN" + littleEndian(900, 4)), "0+1500"},
        {"AviThatGoesOnInExtensions", avi,
         riff(1000, "AVI ") + riff(600, "AVIX") + std::string(448, '\0') + riff(512, "AVI "),
         "0+1600 2048+512"},
        {"FilmMeasuredByItsBoxes", film,
         box(24, "ftyp") + box(700, "mdat") + box(100, "moov") + std::string(200, '\0') + box(24, "ftyp") +
             box(100, "moov") + "more" + std::string(384, '\0'),
         "0+824 1024+512?"},
        {"FilmWhoseEndIsInDoubtIsAtLeastItsBoxes", film,
         box(24, "ftyp") + box(100, "moov") + box(4000, "mdat") + "more" + std::string(480, '\0'), "0+4124?"},
        {"SongMeasuredByItsFrames", song,
         id3 + frame + frame + frame + "TAG" + filler(125) + std::string(147, '\0') + id3 + frame + frame +
             "more" + std::string(176, '\0'),
         "0+1389 1536+1024?"},
        {"Skip", with(definition({}, u"100"), {{&DefinitionTexts::skipSize, u"1100"}}),
         file(9, {}) + file(9, {}) + file(9, {}), "0+100? 1024+100?"},
        {"StartAtAnOffset", with(ended, {{&DefinitionTexts::startSigOffset, u"3"}}),
         file(50, "END!") + file(50, "END!", "123BEGN"), "512+50"},
    };
}

INSTANTIATE_TEST_SUITE_P(All, Carving, testing::ValuesIn(carvingCases()), caseName);

/// The PNG and GIF files in a volume, as "start+size" with a '?' for a guess.
std::vector<std::string> carvedPictures(const std::string& volume)
{
    FlatReader reader;
    EXPECT_TRUE(reader.openSource(std::make_unique<MemorySource>(ByteView::of(volume))).opened);
    // The end signature is the type and checksum of the IEND chunk, which are the same in every
    // PNG because that chunk has no data.
    DefinitionTexts png = definition(u"49,45,4E,44,AE,42,60,82", u"52428800");
    png.startSig = u"89,50,4E,47,0D,0A,1A,0A";
    // The 2A matches both GIF87a and GIF89a; the expected size is the one set for PNG.
    const DefinitionTexts gif =
        with(png, {{&DefinitionTexts::startSig, u"47,49,46,38,2A,61"}, {&DefinitionTexts::endSig, u"00,3B"}});
    myJpg engine;
    EXPECT_TRUE(engine.addDefinitions({{FileSettingRecord::of(png), FileSettingRecord::of(gif)}}));
    Progress progress;
    std::vector<std::string> found;
    EXPECT_TRUE(engine.carveFiles(reader, reader.size(), progress, [&found](const CarvedFile& carved) {
        found.push_back(std::to_string(carved.start) + '+' + std::to_string(carved.size) +
                        (carved.isExact ? "" : "?"));
    }));
    return found;
}

TEST(Carving, MeasuresPngAndGifByTheirChunksAndBlocks)
{
    const TestVolume fixture("carving");
    const std::string clean = readFile(fixture.path());
    const std::vector<std::string> found = carvedPictures(clean);
    std::string volume = clean;
    ASSERT_EQ(found.size(), 4U);
    std::vector<std::string> doubted;
    for (const std::string& file : found) {
        // A guess here would already carry the '?' that is added below, so the test stops.
        ASSERT_EQ(file.find('?'), std::string::npos);
        // stoull stops at the '+', so "1024+700" gives 1024 and then 700, an end of 1724.
        const std::uint64_t end = std::stoull(file) + std::stoull(file.substr(file.find('+') + 1));
        // Replaces the rest of the last sector by as many bytes, so that no later file moves.
        volume.replace(end, roundUp(end, sectorSize) - end, filler(roundUp(end, sectorSize) - end));
        doubted.push_back(file + '?');
    }
    // What follows the end might be more of the file, in a form that neither format knows.
    EXPECT_EQ(carvedPictures(volume), doubted);

    // A sector of another file in the middle of one, as if it lay in pieces.
    volume = clean;
    // Overwrites the fifth sector of the first file, whose start and end stay as they were.
    volume.replace(std::stoull(found.front()) + (4 * sectorSize), sectorSize, filler(sectorSize));
    const std::vector<std::string> pieces = carvedPictures(volume);
    // The file keeps its start and size but is now a guess. Other finds are left open.
    EXPECT_NE(std::ranges::find(pieces, doubted.front()), pieces.end());
}

TEST(DefinitionsFile, KeepsItsStoredLayout)
{
    // Several texts are too long for their fields or partly unreadable, to show what is cut: five
    // letters of extension, eleven bytes of end signature and sixty letters at the end.
    const DefinitionTexts texts{
        u"abcde", u"0x89, 50,,zz", u"7",          u"1,2,3,4,5,6,7,8,9,A,B", u"0", u"4", true, u"44",
        u"1000",  u"5000000000",   Text(60, u'c')};
    // Four letters, ten bytes and fifty letters remain. The two large sizes are stored in the
    // opposite order to the texts, in eight bytes each, as 5000000000 needs more than four.
    const std::string expected = utf16Le("abcd") + littleEndian(0, 2) + littleEndian(7, 2) + '\5' +
                                 littleEndian(0x5089, 10) + "\1\2\3\4\5\6\7\10\11\12" + "\3\12\11" +
                                 littleEndian(UINT32_MAX, 4) + littleEndian(4, 4) + littleEndian(44, 4) +
                                 littleEndian(1, 5) + littleEndian(5'000'000'000, 8) + littleEndian(1000, 8) +
                                 utf16Le(std::string(50, 'c')) + littleEndian(0, 8);
    EXPECT_EQ(ByteView(FileSettingRecord::of(texts).encode(9)).chars(), expected);
    // Reading a record and writing it again changes one byte, at offset 12 behind the extension (8
    // + 2) and the 2 bytes that hold 7.
    EXPECT_EQ(ByteView(FileSettingRecord::decode(ByteView::of(expected)).encode(9)).chars(),
              std::string(expected).replace(12, 1, "\4"));
}

TEST(DefinitionsFile, IsRefusedUnlessEveryRecordStandsAtItsIndex)
{
    const auto stored = [](const std::vector<std::size_t>& indexes, std::size_t extraBytes = 0) {
        std::string bytes;
        for (const std::size_t index : indexes)
            bytes += ByteView(FileSettingRecord::of(definition({})).encode(index)).chars();
        return readDefinitions(MemorySource(ByteView::of(bytes + filler(extraBytes)))).has_value();
    };
    EXPECT_TRUE(stored({0, 1}));
    // In turn: one byte less than a record of 177, one byte too many, a wrong index in second
    // place, and a wrong index in first place.
    EXPECT_FALSE(stored({}, 176) || stored({0}, 1) || stored({0, 200}) || stored({1, 1}));

    // The limit of 256 holds for all calls together, so one more record is refused after a full
    // set.
    myJpg engine;
    EXPECT_TRUE(engine.addDefinitions(std::vector<FileSettingRecord>(256)));
    EXPECT_FALSE(engine.addDefinitions(std::vector<FileSettingRecord>(1)));
}

} // namespace
} // namespace morvask
