#include "support/mtools_volume.h"

#include <array>

namespace morvask {
namespace {

/// Files of the kinds that programs write, taken from a volume they wrote.
std::map<std::string, std::string> realFiles()
{
    const TestVolume volume("fat16-typed");
    Recovery recovery(volume.path(), FileSystem::fat16);
    std::map<std::string, std::string> files;
    for (const std::string name : {"picture.jpg", "picture.png", "picture.webp", "archive.zip", "table.xls"})
        files[name] = recovery.save("kinds/" + name).bytes;
    return files;
}

std::string page(std::size_t paragraphs)
{
    std::string html =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Budget</title></head><body>\n";
    for (std::size_t index = 0; index < paragraphs; ++index)
        html += "<p>Row " + std::to_string(index) + ": the costs of the quarter, as agreed.</p>\n";
    return html + "</body></html>\n";
}

/// Web downloads and programs save files under names of another type. Deleted, and intact, each comes back
/// whole and is not named: its start and its end agree that it is one whole file.
TEST(FatTypeFit, AMisnamedDeletedFileIsSavedWholeAndNotNamed)
{
    const std::map<std::string, std::string> files = realFiles();
    std::string spreadsheet =
        "<?xml version=\"1.0\"?>\n<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\">\n";
    for (int row = 0; row < 200; ++row)
        spreadsheet +=
            "<Row><Cell><Data ss:Type=\"Number\">" + std::to_string(row) + "</Data></Cell></Row>\n";
    spreadsheet += "</Workbook>\n";
    const std::map<std::string, std::string> misnamed{
        {"webp picture.jpg", files.at("picture.webp")},
        {"png picture.jpg", files.at("picture.png")},
        {"jpeg picture.png", files.at("picture.jpg")},
        {"page saved as.xls", page(120)},
        {"spreadsheet as.xls", spreadsheet},
        {"page saved as.doc", page(150)},
        {"runnable tool.jar", "#!/bin/sh\nexec java -jar \"$0\" \"$@\"\n" + files.at("archive.zip")},
        {"protected table.xlsx", files.at("table.xls")},
    };
    MtoolsVolume volume;
    std::string names;
    for (const auto& [name, bytes] : misnamed) {
        volume.put(name, bytes);
        names += " " + quoted(name);
    }
    // A browser that unpacks a download leaves the name as it was.
    volume.put("notes.txt", page(40));
    volume.folder.run("tar cf 'unpacked.tar.gz' notes.txt");
    names += " unpacked.tar.gz";
    volume.mtools("mcopy", names + " ::");
    for (const auto& [name, bytes] : misnamed)
        volume.mtools("mdel", quoted("::" + name));
    volume.mtools("mdel", "::unpacked.tar.gz");

    Recovery recovery(volume.folder / "volume.img", FileSystem::fat16);
    std::map<std::string, std::string> expected = misnamed;
    expected["unpacked.tar.gz"] = readFile(volume.folder / "unpacked.tar.gz");
    for (const auto& [name, bytes] : expected) {
        const auto saved = volume.saveDeleted(recovery, name);
        EXPECT_TRUE(saved.isComplete) << name;
        EXPECT_EQ(sha256(saved.bytes), sha256(bytes)) << name;
    }
}

/// A deleted file in pieces begun in front, whose run crosses an older file, wrote over two files deleted
/// before it. Bytes of text fit some types weakly, as a CSV does a Tcl `.msg`, or a tab in UTF-16 an old
/// workbook's first record: they cannot show that the file in pieces stopped short, and each file is named.
TEST(FatTypeFit, ATextWrittenInPiecesOverFilesThatItsBytesFitWeaklyLeavesThemNamed)
{
    // A line of UTF-16 in front, then lines of 16 bytes, each beginning with the tab of an empty first cell.
    std::string export16 = "\xFF\xFE" + utf16Le("Total\r\n");
    while (export16.size() < 10 * KiB)
        export16 += utf16Le("\tcell1\r\n");
    std::string csv;
    while (csv.size() < 10 * KiB)
        csv += "2019-03-01;Rent;850.00;paid\n";
    struct Case {
        const char* writer;
        std::string bytes;
        std::array<const char*, 2> victims;
    };
    const std::string compound = realFiles().at("table.xls").substr(0, 4 * KiB);
    for (const Case& test : {
             Case{"accounts.csv", csv.substr(0, 10 * KiB), {"outlook mail.msg", "slides template.pot"}},
             Case{"export.txt", export16.substr(0, 10 * KiB), {"budget 2019.xls", "budget 2020.xls"}},
         }) {
        MtoolsVolume volume;
        volume.put("empty.bin", "");
        volume.put("first.bin", std::string(2 * KiB, 'f'));
        volume.put("older.bin", std::string(8 * KiB, 'o'));
        for (const char* victim : test.victims)
            volume.put(victim, compound);
        volume.put(test.writer, test.bytes);
        volume.put("newer.bin", std::string(2 * KiB, 'n'));
        // One cluster, four that stay, then the two of each victim behind them. The empty file keeps a slot
        // in front of them for the newer file, so that the slot of the file in pieces stays.
        const std::string victims = quoted(test.victims[0]) + " " + quoted(test.victims[1]);
        volume.mtools("mcopy", "empty.bin first.bin older.bin " + victims + " ::");
        volume.mtools("mdel", "::first.bin " + quoted("::" + std::string(test.victims[0])) + " " +
                                  quoted("::" + std::string(test.victims[1])));
        volume.mtools("mcopy", std::string(test.writer) + " ::");
        volume.mtools("mdel", "::" + std::string(test.writer) + " ::empty.bin");
        volume.mtools("mcopy", "newer.bin ::");

        Recovery recovery(volume.folder / "volume.img", FileSystem::fat16);
        for (const char* victim : test.victims) {
            const auto saved = volume.saveDeleted(recovery, victim);
            EXPECT_NE(saved.bytes, compound) << victim;
            EXPECT_FALSE(saved.isComplete) << victim;
        }
    }
}

/// A gzip'd file that mtools wrote in pieces into the clusters of two deleted files and around two others,
/// the second of which was deleted after it, and so on into the first cluster of a text deleted before it;
/// then deleted. Read around the clusters in use today, it ends short of the text; its own checksums show
/// that it went around the one deleted after it too. What tells against the text is its first bytes: the
/// middle of a compressed stream holds bytes that no text has. Behind them, the writer's reach past the file
/// deleted after it tells as well.
TEST(FatTypeFit, ATextThatAWriterReachedPastAFileDeletedAfterItIsNamed)
{
    MtoolsVolume volume;
    const std::array smallFiles{"lead.bin", "gap1.bin", "hold1.bin", "gap2.bin", "hold2.bin"};
    for (std::size_t index = 0; index < smallFiles.size(); ++index)
        volume.put(smallFiles.at(index), filler(2 * KiB, index));
    volume.put("letter.txt", page(40).substr(0, 2 * KiB));
    volume.put("notes.txt", filler(17'000, 3));
    volume.folder.run("gzip -nc notes.txt >writer.gz");
    const std::string writer = readFile(volume.folder / "writer.gz");
    // Three clusters: the two gaps, then the text's.
    ASSERT_GT(writer.size(), 4 * KiB);
    ASSERT_LE(writer.size(), 6 * KiB);
    volume.mtools("mcopy", "lead.bin gap1.bin hold1.bin gap2.bin hold2.bin letter.txt ::");
    volume.mtools("mdel", "::gap1.bin ::gap2.bin ::letter.txt");
    volume.mtools("mcopy", "writer.gz ::");
    volume.mtools("mdel", "::hold2.bin ::writer.gz");

    Recovery recovery(volume.image(), FileSystem::fat16);
    const auto reached = volume.saveDeleted(recovery, "letter.txt");
    EXPECT_FALSE(reached.isComplete);
    EXPECT_EQ(reached.doubt, "its first bytes are not text");
    const auto saved = volume.saveDeleted(recovery, "writer.gz");
    EXPECT_TRUE(saved.isComplete) << saved.doubt;
    EXPECT_EQ(sha256(saved.bytes), sha256(writer));
}

/// A compressed file that mtools wrote in pieces, into the gap that a deleted file left and around a live
/// file, then deleted with the file in front of it; a text written since into that file's cluster and slot
/// and the compressed file's first cluster, and deleted too. The compressed file began behind the text's
/// start, so the text's first bytes cannot tell whether it reached the text; its bytes throughout can, as an
/// xz stream's or a PNG's image data in any of its clusters would be bytes that no text has. The text comes
/// back whole and unnamed, and the file whose start it took, named; but not where that file's last cluster
/// holds only the few bytes that end it, which text may have.
TEST(FatTypeFit, ATextThatACompressedFileBegunBehindItsStartMayHaveReachedIsWholeWhereItIsTextThroughout)
{
    std::string noise;
    for (std::uint32_t state = 1; noise.size() < 10 * KiB;) {
        state = (state * 1'664'525U) + 1'013'904'223U;
        noise += static_cast<char>(state >> 24U);
    }
    // As many bytes of image data as make a picture of `size` bytes.
    const auto picture = [&](std::size_t size) {
        const std::string header = bigEndian(640, 4) + bigEndian(480, 4) + std::string("\x08\x02\0\0\0", 5);
        const std::size_t around = 8 + pngChunk("IHDR", header).size() + (2 * pngChunk("IEND", "").size());
        return "\x89PNG\r\n\x1A\n" + pngChunk("IHDR", header) +
               pngChunk("IDAT", noise.substr(0, size - around)) + pngChunk("IEND", "");
    };
    struct Case {
        const char* writer;
        std::string bytes;
        bool isTextWhole;
    };
    MtoolsVolume made;
    made.put("noise.bin", noise);
    made.folder.run("xz -ck noise.bin >writer.xz");
    for (const Case& test : {
             Case{"writer.xz", readFile(made.folder / "writer.xz"), true},
             Case{"writer.png", picture(6'000), true},
             // Three clusters and the last eight bytes of the end chunk.
             Case{"writer.png", picture((3 * 2 * KiB) + 8), false},
         }) {
        MtoolsVolume volume;
        volume.put("lead.bin", filler(2 * KiB));
        volume.put("gap.bin", filler(2 * KiB, 1));
        volume.put("hold.bin", filler(2 * KiB, 2));
        volume.put(test.writer, test.bytes);
        std::string letter;
        for (int line = 0; letter.size() < 4 * KiB; ++line)
            letter += "Line " + std::to_string(line) + " of a letter on the costs of the quarter.\n";
        letter.resize(4 * KiB);
        volume.put("letter.txt", letter);
        ASSERT_GT(test.bytes.size(), 4 * KiB) << "it goes around `hold`";
        // `lead` takes cluster 2, `gap` 3 and `hold` 4; the writer 3 and 5 on, and the text 2-3.
        volume.mtools("mcopy", "lead.bin gap.bin hold.bin ::");
        volume.mtools("mdel", "::gap.bin");
        volume.mtools("mcopy", std::string(test.writer) + " ::");
        volume.mtools("mdel", "::" + std::string(test.writer) + " ::lead.bin");
        volume.mtools("mcopy", "letter.txt ::");
        volume.mtools("mdel", "::letter.txt");

        Recovery recovery(volume.image(), FileSystem::fat16);
        const auto saved = volume.saveDeleted(recovery, "letter.txt");
        EXPECT_EQ(saved.isComplete, test.isTextWhole) << test.bytes.size() << " " << saved.doubt;
        EXPECT_EQ(sha256(saved.bytes), sha256(letter));
        EXPECT_FALSE(volume.saveDeleted(recovery, test.writer).isComplete);
    }
}

/// A text deleted in front; a live file that mtools wrote over all of its clusters and on; behind that, a
/// picture and a second text, both deleted. The first text lay in one run, unless a file that stood inside
/// its run made it go around: nothing tells that one did, and the picture, which stands behind it only today,
/// as the live file's clusters push the free ones on, was never in its way. The second text comes back whole
/// and unnamed.
TEST(FatTypeFit, WhatStandsBehindADeletedRunThatALiveFileTookWholeWasNeverInItsWay)
{
    MtoolsVolume volume;
    for (const char* slot : {"slot1.bin", "slot2.bin", "slot3.bin"})
        volume.put(slot, "");
    volume.put("draft.txt", page(40).substr(0, 6 * KiB));
    volume.put("report.bin", filler(10 * KiB, 1));
    volume.put("picture.png", realFiles().at("picture.png"));
    const std::string notes = page(20).substr(0, 3 * KiB);
    volume.put("notes.txt", notes);
    // Empty files keep the slots in front of the draft's for the files written later, so that its slot stays.
    volume.mtools("mcopy", "slot1.bin slot2.bin slot3.bin draft.txt ::");
    volume.mtools("mdel", "::slot1.bin ::slot2.bin ::slot3.bin ::draft.txt");
    volume.mtools("mcopy", "report.bin picture.png notes.txt ::");
    volume.mtools("mdel", "::picture.png ::notes.txt");

    Recovery recovery(volume.image(), FileSystem::fat16);
    const auto saved = volume.saveDeleted(recovery, "notes.txt");
    EXPECT_TRUE(saved.isComplete) << saved.doubt;
    EXPECT_EQ(sha256(saved.bytes), sha256(notes));
    EXPECT_FALSE(volume.saveDeleted(recovery, "draft.txt").isComplete);
}

/// A text deleted, and another text that mtools wrote over its clusters and on, from a folder in which a
/// later file took its slot, so that nothing on the volume shows it. Only the first text's end tells: it
/// stops inside a line of the other's, which goes on behind it. A draft that stops inside a line of its own,
/// with nothing but zeros behind it, comes back whole and unnamed.
TEST(FatTypeFit, ATextThatALostTextWroteOverIsNamedWhereItStopsInsideALineThatGoesOn)
{
    std::string lines;
    while (lines.size() < 12 * KiB)
        lines +=
            "Row " + std::to_string(lines.size()) + " of the minutes, as they were read out at the meeting\n";
    const std::string notes = page(60).substr(0, 5000) + "\n";
    const std::string draft = "Dear all, the meeting moves to Tuesday";
    MtoolsVolume volume;
    volume.put("keep.bin", filler(2 * KiB, 1));
    volume.put("notes.txt", notes);
    volume.put("stay.bin", filler(2 * KiB, 2));
    volume.put("minutes.txt", lines);
    volume.put("taker.txt", "");
    volume.put("draft.txt", draft);
    volume.mtools("mmd", "::other ::letters");
    volume.mtools("mcopy", "keep.bin notes.txt stay.bin ::");
    volume.mtools("mdel", "::notes.txt");
    volume.mtools("mcopy", "minutes.txt ::other");
    volume.mtools("mcopy", "draft.txt ::letters");
    volume.mtools("mdel", "::other/minutes.txt ::letters/draft.txt");
    volume.mtools("mcopy", "taker.txt ::other");

    Recovery recovery(volume.image(), FileSystem::fat16);
    const auto overwritten = volume.saveDeleted(recovery, "notes.txt");
    ASSERT_NE(overwritten.bytes, notes);
    EXPECT_FALSE(overwritten.isComplete);
    EXPECT_EQ(overwritten.doubt, "its text stops inside a line that goes on behind its end");
    const auto intact = volume.saveDeleted(recovery, "draft.txt");
    EXPECT_TRUE(intact.isComplete) << intact.doubt;
    EXPECT_EQ(intact.bytes, draft);
}

/// A web page deleted, and a note that mtools wrote since into the start of its one cluster, deleted too:
/// both entries begin there. The page's last bytes still end it as a page ends, but its first bytes, the
/// note's, begin no page, so they are not the page's: the note comes back whole and unnamed, and the page
/// named.
TEST(FatTypeFit, ANoteWrittenOverTheStartOfAPageThatLostItIsNotNamedForThePage)
{
    const std::string page =
        "<!DOCTYPE html>\n<html>\n<body>\n<p>" + filler(1400, 3) + "</p>\n</body>\n</html>\n";
    const std::string note = "Notes on the meeting, as they were read out\n" + filler(300, 4) + "\n";
    MtoolsVolume volume;
    volume.put("keep.bin", filler(2 * KiB, 1));
    volume.put("page.html", page);
    volume.put("note.md", note);
    volume.mtools("mmd", "::pages ::notes");
    volume.mtools("mcopy", "keep.bin ::");
    volume.mtools("mcopy", "page.html ::pages");
    volume.mtools("mdel", "::pages/page.html");
    volume.mtools("mcopy", "note.md ::notes");
    volume.mtools("mdel", "::notes/note.md");

    Recovery recovery(volume.image(), FileSystem::fat16);
    const auto intact = volume.saveDeleted(recovery, "note.md");
    EXPECT_TRUE(intact.isComplete) << intact.doubt;
    EXPECT_EQ(intact.bytes, note);
    const auto overwritten = volume.saveDeleted(recovery, "page.html");
    EXPECT_FALSE(overwritten.isComplete);
    EXPECT_NE(overwritten.bytes, page);
}

/// A film that mtools wrote in pieces around another, both deleted since and the other's entry taken by an
/// empty file. Read on from its first cluster, the film runs into the other's start, which no film holds at
/// the start of a cluster: it is named. A film written whole, in one run, is not.
TEST(FatTypeFit, AFilmReadIntoAnotherFilesStartIsNamed)
{
    const auto film = [](std::size_t size, unsigned seed) {
        const std::string type = bigEndian(24, 4) + "ftypisom" + bigEndian(512, 4) + "isomavc1";
        return type + bigEndian(size - type.size(), 4) + "mdat" + filler(size - type.size() - 8, seed);
    };
    const std::string trailer = film(4 * KiB, 1);
    const std::string holiday = film(8 * KiB, 2);
    MtoolsVolume volume;
    volume.put("trailer.mp4", trailer);
    volume.put("gap.bin", filler(4 * KiB, 3));
    volume.put("clip.mp4", film(4 * KiB, 4));
    volume.put("holiday.mp4", holiday);
    volume.put("taker.txt", "");
    volume.mtools("mmd", "::other");
    volume.mtools("mcopy", "trailer.mp4 gap.bin ::");
    volume.mtools("mcopy", "clip.mp4 ::other");
    volume.mtools("mdel", "::gap.bin");
    volume.mtools("mcopy", "holiday.mp4 ::");
    volume.mtools("mdel", "::holiday.mp4 ::trailer.mp4 ::other/clip.mp4");
    volume.mtools("mcopy", "taker.txt ::other");

    Recovery recovery(volume.image(), FileSystem::fat16);
    const auto readOn = volume.saveDeleted(recovery, "holiday.mp4");
    ASSERT_NE(readOn.bytes, holiday);
    EXPECT_FALSE(readOn.isComplete);
    EXPECT_EQ(readOn.doubt, "some of its bytes are not a film's");
    const auto whole = volume.saveDeleted(recovery, "trailer.mp4");
    EXPECT_TRUE(whole.isComplete) << whole.doubt;
    EXPECT_EQ(whole.bytes, trailer);
}

} // namespace
} // namespace morvask
