#include "filetypes/format_records.h"
#include "filetypes/jpeg_layout.h"
#include "filetypes/text_bytes.h"
#include "filetypes/type_fit.h"
#include "support/recovery.h"

#include <charconv>

namespace morvask {
namespace {

constexpr std::size_t clusterSize = 2 * KiB;

/// The files that programs of their own type wrote onto a volume, by name.
class RealFiles : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const TestVolume volume("fat16-typed");
        Recovery recovery(volume.path(), FileSystem::fat16);
        for (const auto& [path, line] : volume.manifest()) {
            if (path.starts_with("kinds/"))
                files_[path.substr(path.find('/') + 1)] = recovery.save(path).bytes;
        }
        text_ = recovery.save("kept.txt").bytes;
    }

    static const std::string& file(const std::string& name) { return files_.at(name); }
    static const std::map<std::string, std::string>& files() { return files_; }
    static const std::string& text() { return text_; }

    /// Bytes that no type begins with: the middle of a compressed archive.
    static std::string middle() { return file("archive.7z").substr(8 * KiB); }

private:
    static inline std::map<std::string, std::string> files_;
    static inline std::string text_;
};

TypeFit fitOf(const std::string& name, std::string_view bytes)
{
    const ByteView whole = ByteView::of(bytes);
    const std::size_t tail = std::min(bytes.size(), typeTailSize);
    return typeFitOf(fromUtf8(name), bytes.size(), whole.sub(0, typeHeadSize), whole.sub(bytes.size() - tail))
        .fit;
}

/// A file shorter than a cluster leaves zeros behind it in its last one.
std::string withFirstCluster(std::string bytes, std::string_view other)
{
    std::string cluster(other.substr(0, clusterSize));
    cluster.resize(clusterSize);
    return bytes.replace(0, clusterSize, cluster).substr(0, bytes.size());
}

TEST_F(RealFiles, FitTheirTypeInAnyCaseButNotWithAnotherFilesBytesInTheirFirstCluster)
{
    // Each file with the first cluster of a file of another type.
    const std::map<std::string, std::string> others{
        {"archive.7z", "report.xz"},     {"archive.zip", "archive.7z"},  {"film.3gp", "picture.gif"},
        {"film.avi", "tone.wav"},        {"film.mkv", "film.mp4"},       {"film.mov", "film.webm"},
        {"film.mp4", "film.avi"},        {"film.webm", "tone.m4a"},      {"letter.docx", "picture.pdf"},
        {"notes.sqlite", "table.xls"},   {"picture.bmp", "report.gz"},   {"picture.gif", "picture.bmp"},
        {"picture.jpg", "picture.png"},  {"picture.pdf", "letter.docx"}, {"picture.png", "picture.jpg"},
        {"picture.tif", "picture.webp"}, {"picture.webp", "tone.wav"},   {"report.bz2", "report.gz"},
        {"report.gz", "report.bz2"},     {"report.xz", "archive.7z"},    {"table.xls", "notes.sqlite"},
        {"tone.flac", "untagged.mp3"},   {"tone.m4a", "film.mkv"},       {"tone.mp3", "tone.ogg"},
        {"tone.ogg", "tone.flac"},       {"tone.wav", "picture.webp"},   {"untagged.mp3", "film.3gp"},
    };
    // Two bytes, and a sync word, are made by chance as well.
    const std::set<std::string> weak{"picture.bmp", "untagged.mp3"};
    ASSERT_EQ(files().size(), others.size());
    for (const auto& [name, bytes] : files()) {
        const TypeFit fit = weak.contains(name) ? TypeFit::fitsWeakly : TypeFit::fitsStrongly;
        std::string upperCase = name;
        std::ranges::transform(upperCase, upperCase.begin(),
                               [](char letter) { return std::toupper(letter); });
        EXPECT_EQ(fitOf(name, bytes), fit) << name;
        EXPECT_EQ(fitOf(upperCase, bytes), fit) << name;
        EXPECT_EQ(fitOf(name, withFirstCluster(bytes, file(others.at(name)))), TypeFit::doesNotFit) << name;
        EXPECT_EQ(fitOf(upperCase, withFirstCluster(bytes, middle())), TypeFit::doesNotFit) << name;
    }
}

TEST_F(RealFiles, ThatFixTheirEndDoNotFitWithOtherBytesInTheirLastCluster)
{
    for (const std::string name : {"picture.png", "archive.zip", "picture.pdf"}) {
        std::string bytes = file(name);
        const std::size_t last = roundDown(bytes.size() - 1, clusterSize);
        bytes.replace(last, clusterSize, middle().substr(0, bytes.size() - last));
        const ByteView whole = ByteView::of(bytes);
        const TypeCheck check = typeFitOf(fromUtf8(name), bytes.size(), whole.sub(0, typeHeadSize),
                                          whole.sub(bytes.size() - std::min(bytes.size(), typeTailSize)));
        EXPECT_EQ(check.fit, TypeFit::doesNotFit) << name;
        EXPECT_EQ(check.misfitAt, MisfitAt::end) << name;
    }
    // Readers look for a PDF's end near its end, so what a writer left behind it is no reason for doubt. A
    // PNG ends with its end chunk: a smaller picture in front of zeros is another file's.
    EXPECT_EQ(fitOf("picture.pdf", file("picture.pdf") + "\r\n" + std::string(200, '\0')),
              TypeFit::fitsStrongly);
    EXPECT_EQ(fitOf("picture.png", file("picture.png") + std::string(1005, '\0')), TypeFit::doesNotFit);
}

TEST_F(RealFiles, ThatBeginInAnyOfTheWaysTheirTypeAllows)
{
    // The same film without its file type box, as QuickTime wrote them before there was one.
    const std::string film = file("film.mov");
    ASSERT_EQ(film.substr(4, 4), "ftyp");
    const std::string withoutType = film.substr(ByteView::of(film).be32(0));
    ASSERT_EQ(withoutType.substr(4, 4), "wide");
    EXPECT_EQ(fitOf("old.mov", withoutType), TypeFit::fitsWeakly);
    EXPECT_EQ(fitOf("old.mov", withoutType.substr(8)), TypeFit::fitsWeakly);

    // Programs of other kinds keep text under some of the names of Office's files, and RIFF files of Vorbis
    // under that of Ogg's.
    for (const std::string name : {"graph.dot", "catalogue.msg", "translations.pot"})
        EXPECT_EQ(fitOf(name, text()), TypeFit::fitsWeakly) << name;
    for (const std::string name : {"letter.doc", "table.xls", "slides.ppt", "picture.jpg"})
        EXPECT_EQ(fitOf(name, text() + middle()), TypeFit::doesNotFit) << name;
    EXPECT_EQ(fitOf("tone.ogg", file("tone.wav")), TypeFit::fitsStrongly);
    // A short name keeps three letters of a longer extension, which may be that of any type they begin.
    for (const auto& [name, original] : {std::pair{"LETTER~1.DOC", "letter.docx"},
                                         {"TABLE~1.XLS", "letter.docx"},
                                         {"PICTUR~1.JPE", "picture.jpg"}})
        EXPECT_EQ(fitOf(name, file(original)), TypeFit::fitsStrongly) << name;
    // Three letters that no type has are not checked, though a longer extension that they begin is.
    for (const std::string name : {"movie.fla", "PICTUR~1.WEB"})
        EXPECT_EQ(fitOf(name, text()), TypeFit::notChecked) << name;
    EXPECT_EQ(fitOf("LETTER~1.DOC", withFirstCluster(file("letter.docx"), middle())), TypeFit::doesNotFit);
    EXPECT_EQ(fitOf("slides.pot", file("table.xls")), TypeFit::fitsStrongly);

    const TestVolume starts("jpeg-starts");
    const std::string pictures = readFile(starts.path());
    for (const auto& [path, line] : starts.manifest()) {
        const std::size_t offset = std::stoull(path.substr(path.find('/') + 1));
        EXPECT_EQ(fitOf("picture.jpeg", std::string_view(pictures).substr(offset, 8 * KiB)),
                  TypeFit::fitsStrongly)
            << path;
    }
}

/// A JPEG's markers and coded data hold together from its start to its end, whichever segment its encoder
/// wrote first, and whether it is progressive, or lossless as JPEG-LS codes it. Another file's bytes inside
/// it break them where they stand, and so does the end of the picture anywhere but at the end of the file.
TEST_F(RealFiles, AJpegsLayoutHoldsUpToWhereOtherBytesStand)
{
    const TestVolume starts("jpeg-starts");
    const std::string pictures = readFile(starts.path());
    for (const auto& [path, line] : starts.manifest()) {
        const std::size_t offset = std::stoull(path.substr(path.find('/') + 1));
        std::size_t end = offset;
        do
            end = pictures.find("\xFF\xD9", end) + 2;
        while (sha256(pictures.substr(offset, end - offset)) != line.hash && end < offset + 64 * KiB);
        const std::string picture = pictures.substr(offset, end - offset);
        ASSERT_EQ(sha256(picture), line.hash) << path;
        const std::optional<LayoutHeld> layout = jpegLayoutOf(ByteView::of(picture));
        ASSERT_TRUE(layout) << path;
        EXPECT_TRUE(layout->isWhole) << path;
        EXPECT_EQ(layout->heldUpTo, picture.size()) << path;
    }

    const std::string& picture = file("picture.jpg");
    constexpr std::size_t inside = 1024;
    constexpr std::size_t stretch = 512;
    const auto with = [&](std::string_view other) {
        return std::string(picture).replace(inside, stretch, other.substr(0, stretch));
    };
    struct Case {
        const char* story;
        std::string bytes;
        std::uint64_t leastHeld;
        std::uint64_t mostHeld;
        bool isWhole = false;
        /// Whether it holds a byte that no JPEG holds there, as against ending where no picture does.
        bool breaks = false;
        bool endsBeforeItsPicture = false;
    };
    for (const Case& test : {
             Case{"as written", picture, picture.size(), picture.size(), true},
             Case{"with packed bytes inside", with(middle()), inside, inside + stretch, false, true},
             Case{"with text inside", with(text()), inside - 16, inside, false, true},
             // Up to the marker of its end, which other bytes may make by chance too.
             Case{"with other bytes behind its end", picture + "trailer", picture.size() - 2, picture.size()},
             Case{"cut short", picture.substr(0, picture.size() - 100), picture.size() - 100,
                  picture.size() - 100, false, false, true},
             Case{"with zeros at its end", picture.substr(0, picture.size() - 100) + std::string(100, '\0'),
                  picture.size() - 100, picture.size(), false, false, true},
         }) {
        const std::optional<LayoutHeld> layout = jpegLayoutOf(ByteView::of(test.bytes));
        ASSERT_TRUE(layout) << test.story;
        EXPECT_EQ(layout->isWhole, test.isWhole) << test.story;
        EXPECT_GE(layout->heldUpTo, test.leastHeld) << test.story;
        EXPECT_LE(layout->heldUpTo, test.mostHeld) << test.story;
        EXPECT_EQ(breaksAsJpeg(ByteView::of(test.bytes)), test.breaks) << test.story;
        EXPECT_EQ(weighAsJpeg(ByteView::of(test.bytes)) == JpegLayoutSays::endsBeforeItsPicture,
                  test.endsBeforeItsPicture)
            << test.story;
    }
}

TEST_F(RealFiles, AreNotCheckedUnlessTheirNameGivesAKnownTypeAndTheyHoldAByte)
{
    const std::string& picture = file("picture.jpg");
    for (const std::string name :
         {"picture.bin", "picture", "picture.", ".jpg", "picture.jpg.bak", "$IAB12CD.jpg"})
        EXPECT_EQ(fitOf(name, middle()), TypeFit::notChecked) << name;
    EXPECT_EQ(fitOf("empty.jpg", ""), TypeFit::notChecked);
    EXPECT_EQ(fitOf("archive.tar.gz", file("report.gz")), TypeFit::fitsStrongly);
    EXPECT_EQ(fitOf(" picture.jpg ", picture), TypeFit::fitsStrongly);
    EXPECT_EQ(fitOf("short.jpg", picture.substr(0, 2)), TypeFit::doesNotFit);
}

/// Units of UTF-16 in big-endian order.
std::string utf16Be(std::string_view utf8)
{
    std::string bytes = utf16Le(utf8);
    for (std::size_t at = 0; at + 1 < bytes.size(); at += 2)
        std::swap(bytes[at], bytes[at + 1]);
    return bytes;
}

/// A number in octal digits, with zeros in front to fill the width.
std::string octal(std::uint64_t value, std::size_t width)
{
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.begin(), digits.end(), value, 8).ptr;
    const std::string number(digits.begin(), end);
    return std::string(width - number.size(), '0') + number;
}

/// A first block of a tar archive, of one member of `size` bytes, whose checksum is right.
std::string tarHeader(std::uint64_t size)
{
    std::string header(TarHeader::blockSize, '\0');
    header.replace(0, 9, "notes.txt");
    header.replace(100, 7, "0000644");
    header.replace(124, 11, octal(size, 11));
    header.replace(257, 6, std::string("ustar\0", 6));
    header.replace(TarHeader::checksumOffset, TarHeader::checksumSize, std::string(8, ' '));
    unsigned sum = 0;
    for (const char byte : header)
        sum += static_cast<std::uint8_t>(byte);
    header.replace(TarHeader::checksumOffset, 7, octal(sum, 6) + '\0');
    return header;
}

TEST_F(RealFiles, TextFitsWeaklyInEachOfItsEncodingsButNotWithBytesThatNoTextHas)
{
    const std::string words = "Grüße aus Köln\r\n\tdie Liste:\f\n";
    std::string utf8 = std::string(4095, 'a') + "\xC3\xA9 and more";
    // A pair of surrogates that the first 4 KiB cut after its first half.
    std::string utf16 = utf16Le(std::string(2047, 'a')) + utf16Le("\U0001F600 and more");
    ASSERT_EQ(utf16.substr(4094, 2), "\x3D\xD8");
    struct Case {
        const char* name;
        std::string bytes;
        TypeFit fit;
    };
    for (const Case& test : {
             Case{"utf-8 with a byte-order mark", "\xEF\xBB\xBF" + words, TypeFit::fitsWeakly},
             Case{"Latin-1", "caf\xE9 cr\xE8me", TypeFit::fitsWeakly},
             Case{"utf-8 cut in a character by the first 4 KiB", utf8, TypeFit::fitsWeakly},
             Case{"UTF-16, little-endian, with a byte-order mark", "\xFF\xFE" + utf16Le(words),
                  TypeFit::fitsWeakly},
             Case{"UTF-16, little-endian, without one", utf16Le(words), TypeFit::fitsWeakly},
             Case{"UTF-16, big-endian, without one", utf16Be(words), TypeFit::fitsWeakly},
             Case{"UTF-16 cut in a pair of surrogates by the first 4 KiB", utf16, TypeFit::fitsWeakly},
             Case{"UTF-32 with a byte-order mark", std::string("\xFF\xFE\0\0H\0\0\0i\0\0\0", 12),
                  TypeFit::fitsWeakly},
             Case{"ISO-2022-KR, with its escape and shifts", "\x1B$)C\n\x0E\x3E\x21\x0F text\n",
                  TypeFit::fitsWeakly},
             Case{"DOS text, ended by its mark", "line\r\n\x1A", TypeFit::fitsWeakly},
             Case{"a zero", std::string("text\0more", 9), TypeFit::doesNotFit},
             Case{"controls that lay nothing out", "text\x01\x02\x03", TypeFit::doesNotFit},
             Case{"UTF-16 with a byte-order mark and a surrogate left unpaired",
                  "\xFF\xFE" + utf16Le("ab") + std::string("\0\xD8", 2) + utf16Le("cd"), TypeFit::doesNotFit},
             Case{"the middle of an archive", middle(), TypeFit::doesNotFit},
             Case{"a file that began as text, with another file's bytes in its first cluster",
                  withFirstCluster(text() + text(), middle()), TypeFit::doesNotFit},
         }) {
        for (const std::string name : {"notes.txt", "README.md", "table.csv", "page.html", "setup.ini",
                                       "Main.java", "script.py", "film.srt"})
            EXPECT_EQ(fitOf(name, test.bytes), test.fit) << test.name << ": " << name;
    }
    EXPECT_EQ(typeFitOf(u"notes.txt", 1, ByteView::of("a"), ByteView::of("a")).typeName, "text");
}

/// XML, SVG among it, begins with an element or a declaration, and JSON with an object or an array, in any
/// encoding and behind blanks; not in the middle of a sentence. A declaration, which only a document's start
/// has, fits strongly where the text goes on so.
TEST_F(RealFiles, MarkupFitsWhereItBeginsWithItsMarkup)
{
    struct Case {
        const char* name;
        std::string bytes;
        TypeFit fit;
    };
    const std::string svg = "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n";
    for (const Case& test : {
             Case{"drawing.svg", svg, TypeFit::fitsStrongly},
             Case{"drawing.svg", "\xEF\xBB\xBF" + svg, TypeFit::fitsStrongly},
             Case{"page.xhtml", svg, TypeFit::fitsStrongly},
             Case{"page.html", "<!DOCTYPE html>", TypeFit::fitsWeakly},
             Case{"drawing.svg", svg + std::string(8, '\0'), TypeFit::doesNotFit},
             Case{"drawing.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", TypeFit::fitsWeakly},
             Case{"drawing.svg", "\xEF\xBB\xBF \r\n" + svg, TypeFit::fitsWeakly},
             Case{"drawing.svg", "\xFF\xFE" + utf16Le(svg), TypeFit::fitsWeakly},
             Case{"drawing.svg", "g a network icon\n" + svg, TypeFit::doesNotFit},
             Case{"feed.xml", "<!-- a comment -->" + svg, TypeFit::fitsWeakly},
             Case{"feed.xml", svg, TypeFit::fitsStrongly},
             Case{"feed.xml", "  \n\t", TypeFit::fitsWeakly},
             Case{"feed.xml", "ersion=\"1.0\"?>", TypeFit::doesNotFit},
             Case{"data.json", " {\"a\": [1, 2]}", TypeFit::fitsWeakly},
             Case{"data.json", "[1, 2]", TypeFit::fitsWeakly},
             Case{"data.json", "\"a\": [1, 2]}", TypeFit::doesNotFit},
             Case{"data.json", middle(), TypeFit::doesNotFit},
         })
        EXPECT_EQ(fitOf(test.name, test.bytes), test.fit) << test.name << ": " << test.bytes.substr(0, 20);
}

TEST_F(RealFiles, OfTheTypesThatPeopleHaveFitStronglyOnlyWhereNeitherTextNorChanceMakesTheirStart)
{
    struct Case {
        const char* name;
        std::string bytes;
        TypeFit fit;
    };
    const std::string zeros(64, '\0');
    const std::string elf = std::string("\x7F"
                                        "ELF\2\1\1",
                                        7) +
                            zeros;
    // Twelve tables: 128, 3 and 64 follow from their count.
    const std::string font = std::string("\0\1\0\0\0\x0C\0\x80\0\3\0\x40", 12) + zeros;
    for (const Case& test : {
             Case{"messages.mo", "\xDE\x12\x04\x95" + zeros, TypeFit::fitsStrongly},
             Case{"messages.mo", "\x95\x04\x12\xDE" + zeros, TypeFit::fitsStrongly},
             Case{"font.ttf", font, TypeFit::fitsStrongly},
             Case{"font.ttf", std::string("\0\1\0\0\0\x0C\0\x80\0\3\0\x41", 12) + zeros, TypeFit::doesNotFit},
             Case{"font.otf", std::string("OTTO\0\x0C\0\x80\0\3\0\x40", 12) + zeros, TypeFit::fitsStrongly},
             Case{"font.woff2", "wOF2" + zeros, TypeFit::fitsStrongly},
             Case{"fonts.ttc", "ttcf" + zeros, TypeFit::fitsStrongly},
             Case{"font.pfb", std::string("\x80\x01\x10\x17\0\0%!PS-AdobeFont-1.0", 25) + zeros,
                  TypeFit::fitsStrongly},
             Case{"font.pfb", std::string("\x80\x01\x10\x17\0\0\x7A\x03", 8) + zeros, TypeFit::doesNotFit},
             Case{"favicon.ico", std::string("\0\0\1\0\1\0\x10\x10\0\0", 10) + zeros, TypeFit::fitsWeakly},
             Case{"pointer.cur", std::string("\0\0\2\0\1\0\x20\x20\0\0", 10) + zeros, TypeFit::fitsWeakly},
             Case{"package.deb", "!<arch>\ndebian-binary   " + zeros, TypeFit::fitsStrongly},
             Case{"library.a", "!<arch>\n" + zeros, TypeFit::fitsStrongly},
             Case{"Main.class", "\xCA\xFE\xBA\xBE" + zeros, TypeFit::fitsStrongly},
             Case{"libz.so", elf, TypeFit::fitsStrongly},
             Case{"main.o", elf, TypeFit::fitsStrongly},
             Case{"main.o", "\x64\x86" + zeros, TypeFit::fitsWeakly},
             Case{"libz.so",
                  "\x7F"
                  "ELF" +
                      zeros,
                  TypeFit::doesNotFit},
             Case{"notes.tar", tarHeader(100) + zeros, TypeFit::fitsStrongly},
             Case{"notes.tar", "notes.txt" + zeros, TypeFit::doesNotFit},
             Case{"report.bz2", "BZh91AY&SY" + zeros, TypeFit::fitsStrongly},
             Case{"report.bz2", "BZh9" + zeros, TypeFit::doesNotFit},
             Case{"report.gz", "\x1F\x8B\x08\x08" + zeros, TypeFit::fitsStrongly},
             Case{"report.gz", "\x1F\x8B\x09" + zeros, TypeFit::doesNotFit},
             Case{"report.zst", "\x28\xB5\x2F\xFD" + zeros, TypeFit::fitsStrongly},
             Case{"report.lz4", "\x04\x22\x4D\x18" + zeros, TypeFit::fitsStrongly},
             Case{"module.pyc", "\xA7\x0D\x0D\x0A" + zeros, TypeFit::fitsWeakly},
             Case{"app_de.qm", "\x3C\xB8\x64\x18\xCA\xEF\x9C\x95\xCD\x21\x1C\xBF\x60\xA1\xBD\xDD" + zeros,
                  TypeFit::fitsStrongly},
             Case{"setup.exe", "MZ" + zeros, TypeFit::fitsWeakly},
             Case{"tone.mp3", std::string("ID3\4\0", 5) + zeros, TypeFit::fitsStrongly},
         })
        EXPECT_EQ(fitOf(test.name, test.bytes), test.fit)
            << test.name << ": " << ByteView::of(test.bytes).le32(0);
    // An extension names its own type before any that it may be short for.
    EXPECT_EQ(typeFitOf(u"drawing.svg", 4, ByteView::of("\0\0\0\0"), {}).typeName, "an SVG picture's");
    EXPECT_EQ(typeFitOf(u"picture.jpg", 4, ByteView::of("\0\0\0\0"), {}).typeName, "a JPEG's");
}

TEST_F(RealFiles, UnderANameOfAnotherTypeAreAnotherWholeFileOnlyWhereTheirStartAndEndAgree)
{
    // A RIFF file, a PNG or a JPEG, a ZIP archive behind a script, a compound file, a tar, an icon, text.
    const std::string script = "#!/bin/sh\nexec java -jar \"$0\" \"$@\"\n";
    const std::string body(3 * KiB, 'x');
    const std::string tar = tarHeader(body.size()) + body + std::string(512 + (2 * KiB), '\0');
    const std::string icon = std::string("\0\0\1\0\1\0\x10\x10\0\0\1\0\x20\0", 14) + littleEndian(40, 4) +
                             littleEndian(22, 4) + std::string(40, '\x11');
    const std::string page = "<html><body>" + std::string(5 * KiB, 'w') + "</body></html>\n";
    // Lines that end with tags, in a page whose tags break lines where others break text, and a drawing.
    std::string rows;
    for (int row = 0; row < 1000; ++row)
        rows += "<tr><td>row</td>\n<td>" + std::to_string(row) + "</td></tr>\n";
    const std::string lined =
        "<!DOCTYPE HTML>\n<HTML\n><BODY\n><TABLE\n>" + rows + "</TABLE\n></BODY\n></HTML\n>\n";
    const std::string drawing =
        "<?xml version=\"1.0\"?>\n<!-- drawn by hand -->\n<!DOCTYPE svg [<!ENTITY a \"b\">]>\n"
        "<svg width=\"16\">\n" +
        rows + "</svg>\n";
    struct Case {
        const char* name;
        std::string bytes;
        /// Whether its start fixes its size, and whether its last bytes.
        bool fixesSize;
        bool fixesEnd;
    };
    for (const Case& test : {
             Case{"picture.jpg", file("picture.webp"), true, false},
             Case{"picture.jpg", file("picture.png"), false, true},
             Case{"picture.png", file("picture.jpg"), false, true},
             Case{"letter.pdf", file("archive.zip"), false, true},
             Case{"tool.bin.jpg", script + file("archive.zip"), false, true},
             Case{"table.xlsx", file("table.xls"), true, true},
             Case{"notes.tar.gz", tar, true, true},
             Case{"favicon.png", icon, true, false},
             Case{"table.xls", page, false, false},
             Case{"table.xls", "\xFF\xFE" + utf16Le(page), false, false},
             Case{"table.xls", lined, false, true},
             Case{"drawing.mo", drawing, false, true},
         }) {
        EXPECT_EQ(fitOf(test.name, test.bytes), TypeFit::anotherWholeFile) << test.name;
        // With its end cut off, or with another file's bytes at its end.
        if (test.fixesSize) {
            EXPECT_EQ(fitOf(test.name, test.bytes.substr(0, test.bytes.size() - 1)), TypeFit::doesNotFit)
                << test.name;
        }
        std::string mended = test.bytes;
        mended.replace(test.bytes.size() - 16, 16, middle().substr(0, 16));
        if (test.fixesEnd) {
            EXPECT_EQ(fitOf(test.name, mended), TypeFit::doesNotFit) << test.name;
        }
    }
    // The first cluster of a compound file over a file of another size, text no longer than the first bytes,
    // and text that lacks a document's first tag or its last: the middle of a script, or of a page, which
    // took a picture's clusters.
    EXPECT_EQ(fitOf("notes.sqlite", withFirstCluster(file("notes.sqlite"), file("table.xls"))),
              TypeFit::doesNotFit);
    // An archive behind another file's bytes, which are neither a program nor a script.
    EXPECT_EQ(fitOf("archive.zip", middle().substr(0, 2 * KiB) + file("archive.zip")), TypeFit::doesNotFit);
    EXPECT_EQ(fitOf("picture.jpg", page.substr(0, typeHeadSize)), TypeFit::doesNotFit);
    const std::string source = std::string(5 * KiB, 'p') + "\n    return None\n";
    const std::string cutAtALine = lined.substr(0, lined.find("</td></tr>\n", lined.size() / 2) + 11);
    for (const std::string& middle :
         {source, page.substr(6), page.substr(0, page.size() - 3), cutAtALine,
          drawing.substr(0, drawing.size() / 2 + drawing.substr(drawing.size() / 2).find(">\n") + 2)})
        EXPECT_EQ(fitOf("picture.jpg", middle), TypeFit::doesNotFit) << middle.substr(0, 16);
}

/// A text's own last line ends with a line break, or with a mark that ends a sentence or a statement, or of
/// markup a tag; another file's text, written across its end, goes on behind it in its cluster. What an older
/// file left there is no sign of that: zeros, packed bytes, or too few bytes to tell.
TEST_F(RealFiles, OfTextGoOnBehindItsEndWhereItStopsInsideALineThatTextBehindItCarriesOn)
{
    const std::string going = "ting, as they were read out";
    const std::string notes = "Notes on the meeting\n";
    struct Case {
        std::string head;
        std::string end;
        std::string behind;
        bool goesOn;
    };
    for (const Case& test : {
             Case{notes, "ne", going, true},
             Case{notes, "e ", going, true},
             Case{notes, "ne", "\n" + going, false},
             Case{notes, "e\n", going, false},
             Case{notes, "e.", going, false},
             Case{notes, "p>", going, true},
             Case{"\xEF\xBB\xBF\n<html>", "p>", going, false},
             Case{notes, "</", going, true},
             Case{"/* notes", "*/", going, false},
             Case{notes, "ne", going.substr(0, bytesTellingTextGoesOn - 1), false},
             Case{notes, "ne", std::string(bytesTellingTextGoesOn, '\0'), false},
             Case{notes, "ne", middle().substr(0, bytesTellingTextGoesOn), false},
         })
        EXPECT_EQ(
            goesOnBehindItsEnd(ByteView::of(test.head), ByteView::of(test.end), ByteView::of(test.behind)),
            test.goesOn)
            << test.end << test.behind.substr(0, 4);
}

/// A text file begins with a script's interpreter, a comment, a docstring, an import, an underlined title or
/// a document's start, which the middle of a text seldom has at a cluster's start; and its last cluster ends
/// in zeros.
TEST(TextBytes, AClusterBeginsOrEndsATextAsAFileDoes)
{
    for (const auto& [head, begins] : std::initializer_list<std::pair<std::string_view, bool>>{
             {"#!/usr/bin/env python3\n", true},
             {"\xEF\xBB\xBF# Notes\n", true},
             {"/*\n * notes.c\n", true},
             {"\"\"\"Notes kept between runs.\n", true},
             {"import os\n", true},
             {"from notes.kept import runs\n", true},
             {"Format: https://example.org/copyright-format/1.0/\n", true},
             {"<?xml version=\"1.0\"?>\n", true},
             {"Release notes\n=============\n", true},
             {"Notes\n-----\n", true},
             {"Notes\n--\n", false},
             {"Notes\n---- kept\n", false},
             {"from here on, notes\n", false},
             {"    # an indented comment\n", false},
             {"runs = 3\n", false},
         })
        EXPECT_EQ(beginsAsAText(ByteView::of(head)), begins) << head;
    using namespace std::string_view_literals;
    for (const auto& [cluster, ends] : std::initializer_list<std::pair<std::string_view, bool>>{
             {"the end\n\0\0\0"sv, true},
             {"the end\n"sv, false},
             {"\0\0\0"sv, false},
             {"the\0end\0\0"sv, false},
             {"\x01\x02\x03\x04\x05\x06\x07\x08\x0E\x0F\x10\x11\x12\x13\x14\0"sv, false},
         })
        EXPECT_EQ(endsATextInSlack(ByteView::of(cluster)), ends) << cluster.size();
}

/// A C or C++ header's include guard opens behind its first comments and closes with its last line, but for
/// comments; what lies between, or text of another kind, opens or closes none.
TEST(TextBytes, AHeaderOpensItsIncludeGuardAtItsStartAndClosesItAtItsEnd)
{
    for (const auto& [head, opens] : std::initializer_list<std::pair<std::string_view, bool>>{
             {"#ifndef NOTES_H\n#define NOTES_H\n", true},
             {"/* Notes. */\n// Kept between runs\n#ifndef NOTES_H\n# define NOTES_H 1\n", true},
             {"#ifndef NOTES_H\n#define OTHER_H\n", false},
             {"#ifndefNOTES_H\n#defineNOTES_H\n", false},
             {"#ifndef NOTES_H\n#define NOTES", false},
             {"#pragma once\nint notes(void);\n", false},
             {"int count;\n#ifndef NOTES_H\n#define NOTES_H\n", false},
             {"/* notes.h */\n#ifndef Py_LIMITED_API\n#ifndef NOTES_H\n#define NOTES_H\n", true},
             {"#if defined(HAVE_NOTES)\n/* Kept. */\n#  ifndef NOTES_H\n#  define NOTES_H\n", true},
             {"#ifdef __cplusplus\nextern \"C\" {\n#endif\n#ifndef NOTES_H\n#define NOTES_H\n", false},
             {"#ifndef Py_LIMITED_API\nint notes(void);\n", false},
         })
        EXPECT_EQ(beginsAsGuardedHeader(ByteView::of(head)), opens) << head;
    for (const auto& [tail, closes] : std::initializer_list<std::pair<std::string_view, bool>>{
             {"int notes(void);\n#endif\n", true},
             {"}\n#endif /* NOTES_H */\n\n", true},
             {"#  endif // NOTES_H\n", true},
             {"#endif\n/* End of the notes. */\n// Kept between runs\n", true},
             {"#endif\nint notes(void);\n", false},
             {"    return 0;\n}\n", false},
             {"#endif_NOTES\n", false},
             {"ends inside a comment */\n", false},
         })
        EXPECT_EQ(endsAsGuardedHeader(ByteView::of(tail)), closes) << tail;
    const std::string_view opened =
        "/* Notes. */\n#ifndef NOTES_H\n#define NOTES_H\n#ifdef WITH_DATES\nint dates;\n";
    for (const auto& [text, closes] : std::initializer_list<std::pair<std::string, bool>>{
             {std::string(opened) + "#endif\nint notes(void);\n#endif /* NOTES_H */\n// The end.\n", true},
             {std::string(opened) + "/* #endif */\n#endif\n#endif\n", true},
             {std::string(opened) + "#endif\n", false},
             {std::string(opened) + "#endif\n#endif\nint late;\n", false},
             {std::string(opened) + "#endif\n#endif\n#endif\n", false},
         })
        EXPECT_EQ(closesItsGuardAtItsEnd(ByteView::of(text)), closes) << text;
}

/// A document of markup that ends as one does but begins with no tag lost its start to another file; one
/// that begins with its tag, or ends in none, or a name of another type, shows nothing of the kind.
TEST(TypeFit, ADocumentThatEndsAsOneButBeginsWithNoTagLostItsStart)
{
    const std::string_view note = "Notes on the meeting\n";
    const std::string_view pageEnd = "</p>\n</body>\n</html>\n\n";
    struct Case {
        std::string_view name;
        std::string_view head;
        std::string_view tail;
        bool isLost;
    };
    for (const Case& test : {
             Case{"page.html", note, pageEnd, true},
             Case{"drawing.svg", note, "</g>\n</svg>", true},
             Case{"page.html", "\xEF\xBB\xBF\n <!DOCTYPE html>", pageEnd, false},
             Case{"page.html", "<!-- Kept by hand -->\n", pageEnd, false},
             Case{"page.html", note, "as they were read out\n", false},
             Case{"notes.txt", note, pageEnd, false},
         })
        EXPECT_EQ(
            hasLostItsMarkupStart(fromUtf8(test.name), ByteView::of(test.head), ByteView::of(test.tail)),
            test.isLost)
            << test.name << ' ' << test.head;
}

/// A page's middle, its first line cut inside a sentence: the first bytes of a text whose first cluster a
/// page took, whose entry is lost.
constexpr std::string_view pageMiddle =
    "you may choose any version ever published (not\n"
    "as a draft) by the Free Software Foundation.</p>\n"
    "</li><li> RELICENSING\n"
    "<p>&ldquo;Massive Multiauthor Collaboration Site&rdquo; (or &ldquo;MMC Site&rdquo;) means any\n"
    "World Wide Web server that publishes copyrightable works.</p>\n"
    "<p>An &ldquo;MMC&rdquo; is eligible for relicensing.</p>\n";

/// A plain text begins with no markup from inside a page, nor as a page that it does not end as; a C or C++
/// source begins as one does.
TEST(TypeFit, APlainTextOrASourceBeginsAsItsOwnTextDoes)
{
    const std::string drawing =
        "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\">\n<path d=\"m 0 0\"/>\n</svg>\n";
    struct Case {
        std::string_view name;
        std::string head;
        TypeFit fit;
    };
    for (const Case& test : {
             Case{"copyright.txt", std::string(pageMiddle), TypeFit::doesNotFit},
             Case{"errors.py", "0 -0.0039 z m 0 0\"/>\n    </g>\n</svg>\n 2.0, and the BSD License.\n",
                  TypeFit::doesNotFit},
             Case{"NOTES.TXT", "</pre>\n<p>Typedef of an item</p>\n", TypeFit::doesNotFit},
             Case{"LICENSE.txt",
                  "Copyright Mathias Bynens <https://mathiasbynens.be/>\n\nPermission is hereby\n",
                  TypeFit::fitsWeakly},
             Case{"ucal.h",
                  "/**\n * \\file\n * <b>Note:</b> the <code>UCalendar</code> is &lt;opaque&gt;.\n */\n",
                  TypeFit::fitsWeakly},
             Case{"page.txt", "\xEF\xBB\xBF<!DOCTYPE html>\n<p>Saved as text.</p>\n", TypeFit::fitsWeakly},
             Case{"README.md", std::string(pageMiddle), TypeFit::fitsWeakly},
             Case{"products.csv", "Handle,Title,Body (HTML)\n" + std::string(pageMiddle),
                  TypeFit::fitsWeakly},
             Case{"products.csv", "</p>\n" + std::string(pageMiddle), TypeFit::doesNotFit},
             Case{"view.js", std::string(pageMiddle), TypeFit::fitsWeakly},
             Case{"page.html", std::string(pageMiddle), TypeFit::fitsWeakly},
             Case{"copyright.txt", drawing + "Files: *\nCopyright: 2002-2023 the authors\n",
                  TypeFit::doesNotFit},
             Case{"drawing.txt", drawing, TypeFit::fitsWeakly},
             Case{"timer.h", "\"\"\"\nTimer context manager, only used in debug.\n\"\"\"\n",
                  TypeFit::doesNotFit},
             Case{"timer.h", "\xEF\xBB\xBF/* Timer */\n#ifndef TIMER_H\n", TypeFit::fitsWeakly},
             Case{"main.c", "\n#include <stdio.h>\n", TypeFit::fitsWeakly},
             Case{"empty.cpp", " \n\t\n", TypeFit::fitsWeakly},
             Case{"timer.h", "<!DOCTYPE html>\n<html><body>" + std::string(5 * KiB, '.') + "</body></html>\n",
                  TypeFit::anotherWholeFile},
         })
        EXPECT_EQ(fitOf(std::string(test.name), test.head), test.fit)
            << test.name << ": " << test.head.substr(0, 20);
    EXPECT_EQ(typeFitOf(u"copyright.txt", pageMiddle.size(), ByteView::of(pageMiddle), {}).typeName,
              "plain text");
    EXPECT_EQ(typeFitOf(u"timer.h", 3, ByteView::of("def"), {}).typeName, "a C or C++ source's");
}

TEST_F(RealFiles, OfOneFileMayLieInsideAnotherUnlessItsTypeHoldsNothingOfTheirKind)
{
    const std::string page = "<html><body>" + std::string(5 * KiB, 'w') + "</body></html>\n";
    std::string russian = "<p>";
    while (russian.size() < typeHeadSize)
        russian += "Привет, как дела? ";
    // Cut after the first byte of a character, as the end of a head may be.
    russian.resize(typeHeadSize);
    std::string latin1 = russian;
    latin1[latin1.size() / 2] = '\xE9';
    const std::string compressed = middle().substr(0, typeHeadSize);
    // A picture whose description, in front of its image data, runs into its second cluster.
    const std::string picture = file("picture.png");
    constexpr std::size_t signatureAndHeader = 8 + 25;
    const std::string described = picture.substr(0, signatureAndHeader) +
                                  pngChunk("iTXt", "XML:com.adobe.xmp" + std::string(5, '\0') + page) +
                                  picture.substr(signatureAndHeader);
    std::string damaged = picture;
    damaged[signatureAndHeader - 1] ^= 1;
    struct Case {
        const char* otherName;
        std::string bytes;
        bool mayLieInside;
        /// The other file's own first bytes, where they are not those of its type.
        std::string otherHead = {};
    };
    for (const Case& test : {
             // The middle of a compressed stream, or of a package of them, is never a stretch of text.
             Case{"backup.deb", page, false},
             Case{"report.xz", utf16Le(page), false},
             Case{"report.tar.gz", page, false},
             Case{"backup.deb", compressed, true},
             Case{"report.gz", page.substr(0, 300), false},
             Case{"report.gz", page.substr(0, 200), true},
             Case{"report.gz", russian, false},
             Case{"report.gz", latin1, true},
             // Unless it is no compressed file: text, or a tar that a browser unpacked, under such a name.
             Case{"psql.1.gz", page, true, "auto\n/usr/bin/psql\n"},
             Case{"backup.tar.gz", page, true, tarHeader(page.size()) + page},
             Case{"report.xz", page, false, compressed},
             // Nor does a browser unpack anything but gzip: text at the start of another package is another
             // file's, which took its first cluster.
             Case{"backup.deb", page, false, "Package: tool\n"},
             Case{"report.tar.xz", page, false, tarHeader(page.size()) + page},
             // The middle of a text file is text.
             Case{"notes.txt", compressed, false},
             Case{"notes.txt", file("picture.png"), false},
             Case{"notes.txt", page, true},
             Case{"notes.txt", utf16Le(page).substr(1), true},
             // Nor does a plain text hold a page's start but at its own; Markdown may.
             Case{"table.csv", "<!DOCTYPE html>\n" + page, false},
             Case{"notes.txt", "<?xml version=\"1.0\"?>\n<svg/>\n", false},
             Case{"README.md", "<!DOCTYPE html>\n" + page, true},
             // A KiB of a page holds a tag; of a drawing, it may be all paths.
             Case{"manual.html", std::string(2 * KiB, 'w'), false},
             Case{"manual.html", std::string(KiB - 1, 'w'), true},
             Case{"manual.html", std::string(KiB, 'w') + "<p>", false},
             Case{"manual.html", "a <b>word</b> " + std::string(KiB, 'w'), true},
             Case{"icon.svg", std::string(2 * KiB, 'w'), true},
             // A PNG holds text only in front of its image data. Under another name, a picture's start may
             // have taken the first cluster of another file, which may hold anything.
             Case{"picture.png", page, false, picture},
             Case{"notes.txt", page, true, picture},
             Case{"picture.png", compressed, true, picture},
             Case{"picture.png", page.substr(0, 200), true, picture},
             Case{"picture.png", page, true, described},
             Case{"picture.png", page, true, damaged},
             // A Java or Python package deflates its members, even where another file's packed bytes took
             // its start; one that begins with a script, or with another file's text, may hold text.
             Case{"library.jar", page, false, "PK\3\4" + compressed},
             Case{"tool.whl", russian, false, "PK\3\4" + compressed},
             Case{"library.jar", page, false, compressed},
             Case{"library.jar", compressed, true, "PK\3\4" + compressed},
             Case{"library.jar", page, true, "#!/bin/sh\nexec java -jar \"$0\" \"$@\"\n"},
             Case{"library.jar", page, true, russian},
             Case{"library.jar", page, true},
             // Archives that store their members as they are, pictures that hold a description, and files of
             // no known type may hold anything.
             Case{"archive.tar", page, true},
             Case{"archive.zip", page, true, "PK\3\4" + compressed},
             Case{"picture.jpg", page, true},
             Case{"report.pdf", compressed, true},
             Case{"data.bin", page, true},
             Case{"report.lz4", page, true},
         })
        EXPECT_EQ(mayLieInside(fromUtf8(test.otherName), ByteView::of(test.otherHead).sub(0, typeHeadSize),
                               ByteView::of(test.bytes), clusterSize),
                  test.mayLieInside)
            << test.otherName << ": " << test.bytes.substr(0, 16);
}

/// Saves a file through the checking sink, in pieces of a size and order of its own.
class Pieces {
public:
    explicit Pieces(std::string_view bytes)
        : bytes_(bytes)
    {
    }

    Pieces& write(std::size_t offset, std::size_t length)
    {
        EXPECT_FALSE(sink_.write(offset, ByteView::of(bytes_.substr(offset, length))));
        return *this;
    }

    TypeFit finish(const std::string& name, std::uint64_t length)
    {
        EXPECT_FALSE(sink_.finish(length, {}));
        EXPECT_EQ(saved_.bytes.size(), length);
        return typeFit(name);
    }

    TypeFit typeFit(const std::string& name) const { return sink_.typeFit(fromUtf8(name)).fit; }
    TypeCheck check(const std::string& name) const { return sink_.typeFit(fromUtf8(name)); }

    const StringSink& saved() const { return saved_; }

private:
    std::string_view bytes_;
    StringSink saved_;
    TypeCheckingSink sink_{saved_};
};

TEST_F(RealFiles, AreCheckedAsTheyWereWrittenWithHolesAsZeros)
{
    const std::string& archive = file("archive.zip");
    const std::size_t size = archive.size();
    Pieces unfinished(archive);
    EXPECT_EQ(unfinished.write(0, size).saved().bytes, archive);
    EXPECT_EQ(unfinished.saved().bytesWritten, size);
    EXPECT_EQ(unfinished.typeFit("archive.zip"), TypeFit::notChecked);

    // Whatever the order and size of the pieces, the ends are those of the file as it was finished.
    Pieces backwards(archive);
    for (std::size_t piece = divideRoundingUp(size, 1000); piece-- > 0;)
        backwards.write(piece * 1000, 1000);
    EXPECT_EQ(backwards.finish("archive.zip", size), TypeFit::fitsStrongly);
    EXPECT_EQ(Pieces(archive).write(0, 3).write(3, size).finish("archive.zip", size), TypeFit::fitsStrongly);

    // Its end record in a hole that was never written, or beyond a length that cuts it off.
    const std::size_t endRecord = archive.rfind("PK\5\6");
    EXPECT_EQ(Pieces(archive).write(0, endRecord).write(endRecord + 4, size).finish("archive.zip", size),
              TypeFit::doesNotFit);
    EXPECT_EQ(Pieces(archive).write(0, size).finish("archive.zip", size + typeTailSize), TypeFit::doesNotFit);
    EXPECT_EQ(Pieces(archive).write(clusterSize, size).finish("archive.zip", size), TypeFit::doesNotFit);
}

/// Text past its first 4 KiB, and before its last 64 KiB, is still text: a cluster of another file's bytes
/// there is not, nor a cluster that was never written, nor strings that zeros end, though a stray control or
/// two is; nor a few packed bytes in the block that its end cuts short.
TEST_F(RealFiles, TextDoesNotFitWithABlockThatNoTextHoldsFurtherIn)
{
    std::string longText;
    while (longText.size() < 160 * KiB)
        longText += text();
    longText.resize(160 * KiB);
    const std::size_t inside = 80 * KiB;
    std::string withMiddle = longText;
    withMiddle.replace(inside, clusterSize, middle().substr(0, clusterSize));
    std::string withStrays = longText;
    for (std::size_t stray = 0; stray < 6; ++stray)
        withStrays[inside + (stray * 80)] = '\a';
    // The strings of a translation catalogue, each ended by a zero, are text but for those zeros.
    std::string withStrings = longText;
    for (std::size_t end = inside + 100; end < inside + clusterSize; end += 100)
        withStrings[end] = '\0';
    // A drawing or a page that begins at the start of a cluster inside it is another file, its declaration
    // anywhere else a sample in the text.
    const std::string drawing = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg/>\n";
    std::string withDrawing = longText;
    withDrawing.replace(inside, drawing.size(), drawing);
    std::string withSample = longText;
    withSample.replace(inside + 40, drawing.size(), drawing);
    std::string withPage = longText;
    withPage.replace(inside, 15, "<!DOCTYPE html>");
    const std::string script = "#!/bin/sh\nexec unzip \"$0\"\n";
    const std::string utf16 = utf16Le(longText.substr(0, 40 * KiB));
    // Packed bytes with nine stray controls, as few as a whole block of text may hold.
    std::string packed;
    for (std::size_t at = 0; at < 147; ++at)
        packed += at % 18 == 0 ? '\2' : static_cast<char>(0x80 + (at % 0x60));
    struct Case {
        const char* name;
        std::string bytes;
        /// Where a piece is left unwritten, if anywhere.
        std::size_t hole;
        TypeCheck check;
    };
    for (const Case& test : {
             Case{"notes.txt", longText, 0, {TypeFit::fitsWeakly, "text"}},
             Case{"notes.txt", withMiddle, 0, {TypeFit::doesNotFit, "text", MisfitAt::middle}},
             Case{"notes.txt", longText, inside, {TypeFit::doesNotFit, "text", MisfitAt::middle}},
             Case{"notes.txt", withStrays, 0, {TypeFit::fitsWeakly, "text"}},
             Case{"notes.txt", withStrings, 0, {TypeFit::doesNotFit, "text", MisfitAt::middle}},
             Case{"notes.txt", withDrawing, 0, {TypeFit::doesNotFit, "text", MisfitAt::middle}},
             Case{"notes.txt", withPage, 0, {TypeFit::doesNotFit, "text", MisfitAt::middle}},
             Case{"notes.txt", withSample, 0, {TypeFit::fitsWeakly, "text"}},
             // The last block that the end cuts short holds its share of strays: one in a few bytes, but not
             // a few hundred bytes of a packed stream's, though a whole block may hold as many.
             Case{"notes.txt", longText + "The end.\a\n", 0, {TypeFit::fitsWeakly, "text"}},
             Case{"notes.txt", longText + packed, 0, {TypeFit::doesNotFit, "text", MisfitAt::middle}},
             Case{"notes.txt", utf16, 0, {TypeFit::fitsWeakly, "text"}},
             // A shell script may carry what it installs behind it.
             Case{"install.sh", script + longText + file("archive.zip"), 0, {TypeFit::fitsWeakly, "text"}},
             // Only a name of text asks for text throughout.
             Case{"notes.dat", withMiddle, 0, {}},
         }) {
        Pieces pieces(test.bytes);
        if (test.hole == 0) {
            pieces.write(0, test.bytes.size());
        } else {
            pieces.write(0, test.hole).write(test.hole + clusterSize, test.bytes.size());
        }
        pieces.finish(test.name, test.bytes.size());
        EXPECT_EQ(pieces.check(test.name), test.check) << test.name << ' ' << test.hole;
    }
}

} // namespace
} // namespace morvask
