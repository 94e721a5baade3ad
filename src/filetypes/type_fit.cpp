#include "filetypes/type_fit.h"

#include "filetypes/format_check.h"
#include "filetypes/format_records.h"
#include "filetypes/jpeg_layout.h"
#include "filetypes/text_bytes.h"
#include "filetypes/whole_file.h"

#include <initializer_list>

namespace morvask {
namespace {

using namespace std::string_view_literals;

bool startsWithAny(ByteView head, std::initializer_list<std::string_view> starts)
{
    return std::ranges::any_of(starts, [head](std::string_view start) { return head.matches(0, start); });
}

/// A RIFF file of one form, in any of the tags that its writers use.
bool isRiff(ByteView head, std::initializer_list<std::string_view> tags, std::string_view form)
{
    return startsWithAny(head, tags) && head.matches(8, form);
}

bool isPdf(ByteView head)
{
    // Readers look for the header within the first KiB, behind whatever a writer put in front of it.
    constexpr std::size_t headerWithin = 1024;
    constexpr std::string_view header = "%PDF-";
    return head.sub(0, headerWithin + header.size() - 1).chars().find(header) != std::string_view::npos;
}

bool isCompoundFile(ByteView head)
{
    return startsWithAny(head, {CompoundFileHeader::signature, CompoundFileHeader::earlySignature});
}

/// A file's start as text, which the check's head may cut.
bool startsAsText(ByteView head)
{
    return isTextStart(head, head.size() >= typeHeadSize);
}

/// The first character of text that is not blank, as a byte: text of any encoding begun with one of ASCII
/// holds it as one byte between zeros, behind any byte-order mark. 0 where all of the head is blank.
std::uint8_t firstCharacterOf(ByteView head)
{
    std::size_t at = 0;
    for (const std::string_view mark : {"\xEF\xBB\xBF"sv, "\xFF\xFE"sv, "\xFE\xFF"sv}) {
        if (head.matches(0, mark)) {
            at = mark.size();
            break;
        }
    }
    constexpr std::string_view blank("\0 \t\r\n", 5);
    for (; at < head.size(); ++at) {
        if (blank.find(static_cast<char>(head.u8(at))) == std::string_view::npos)
            return head.u8(at);
    }
    return 0;
}

/// XML and JSON begin with their markup: an element or a declaration, an object or an array.
bool startsAsMarkup(ByteView head, std::string_view firstCharacters)
{
    const std::uint8_t first = firstCharacterOf(head);
    return startsAsText(head) &&
           (first == 0 || firstCharacters.find(static_cast<char>(first)) != std::string_view::npos);
}

bool startsAsElement(ByteView head)
{
    return startsAsMarkup(head, "<");
}

/// XML declares itself only at the start of a document. Of a Debian machine's 143,000 files, 235 hold a
/// declaration further in, and only two programs at a multiple of 512 bytes: at the start of a table of
/// strings, where the text ends within a few hundred bytes.
bool startsAsXmlDeclaration(ByteView head)
{
    const std::size_t at = head.matches(0, "\xEF\xBB\xBF") ? 3 : 0;
    return head.matches(at, "<?xml version=") && startsAsText(head);
}

bool isEarlyExcelWorkbook(ByteView head)
{
    // Excel 2 to 4 wrote a bare stream of records, which begins with that of the workbook's start.
    return head.u8(0) == 0x09 && (head.u8(1) == 0x00 || head.u8(1) == 0x02 || head.u8(1) == 0x04);
}

bool isZip(ByteView head)
{
    // An empty archive is its end record alone; a split one begins with the mark of its spanning.
    return startsWithAny(head, {ZipLocalHeader::signature, ZipEndRecord::signature, "PK\x07\x08", "PK00"});
}

bool endsZip(ByteView tail)
{
    if (tail.size() < ZipEndRecord::fixedSize)
        return false;
    return tail.chars().rfind(ZipEndRecord::signature, tail.size() - ZipEndRecord::fixedSize) !=
           std::string_view::npos;
}

bool endsPdf(ByteView tail)
{
    // Readers look for the mark of its end within its last KiB, as writers may leave a line's end or other
    // bytes behind it.
    constexpr std::size_t endWithin = 1024;
    return tail.sub(tail.size() - std::min(tail.size(), endWithin)).chars().find("%%EOF") !=
           std::string_view::npos;
}

bool endsPng(ByteView tail)
{
    // Readers stop at its end chunk, but no writer leaves bytes behind it: none of a Debian machine's 5,144
    // pictures holds one. Behind a picture that ends in front of its file's end lie another file's bytes, as
    // where a smaller picture took the first cluster of a larger file.
    return tail.chars().ends_with(PngChunk::lastChunk);
}

/// A tag of the second version, of a version that was written, in front of the stream.
bool isId3Tag(ByteView head)
{
    constexpr std::uint8_t firstVersion = 2;
    constexpr std::uint8_t lastVersion = 4;
    return head.matches(0, Id3Tag::signature) && head.u8(3) >= firstVersion && head.u8(3) <= lastVersion &&
           head.u8(4) == 0;
}

bool isIsoMedia(ByteView head)
{
    // Old QuickTime films begin with their film or data, or with the space that is kept free in front.
    constexpr std::array firstBoxes{"ftyp", "styp", "moov", "mdat", "free",
                                    "skip", "wide", "pnot", "uuid", "pdin"};
    const MediaBox box{head};
    const bool reachesTheEnd = head.has(0, MediaBox::shortest) && head.be32(0) == 0;
    return (box.size() >= MediaBox::shortest || reachesTheEnd) &&
           std::ranges::any_of(firstBoxes, [box](std::string_view type) { return box.isType(type); });
}

/// The tables of a TrueType or OpenType font, whose header gives their count three times over: as itself, as
/// the largest power of two within it, and as what is left.
bool isSfnt(ByteView head)
{
    constexpr std::size_t tableRecord = 16;
    if (!startsWithAny(head, {"\0\1\0\0"sv, "true", "typ1", "OTTO"}))
        return false;
    const unsigned tables = head.be16(4);
    if (tables == 0)
        return false;
    unsigned power = 1;
    unsigned exponent = 0;
    while (power * 2 <= tables) {
        power *= 2;
        ++exponent;
    }
    return head.be16(6) == power * tableRecord && head.be16(8) == exponent &&
           head.be16(10) == (tables * tableRecord) - (power * tableRecord);
}

/// A directory of pictures, of which it holds one at least, each entry with a reserved byte of zero.
template <std::uint16_t Kind>
bool isIconDirectory(ByteView head)
{
    constexpr std::size_t firstEntry = 6;
    constexpr std::size_t reservedInEntry = 3;
    return head.le16(0) == 0 && head.le16(2) == Kind && head.le16(4) != 0 &&
           head.has(firstEntry, reservedInEntry + 1) && head.u8(firstEntry + reservedInEntry) == 0;
}

bool isElf(ByteView head)
{
    // The class and the byte order are one of two each, and the version is the one there is.
    constexpr std::size_t classOffset = 4;
    const auto isOneOrTwo = [](std::uint8_t value) { return value == 1 || value == 2; };
    return head.matches(0, "\x7F"
                           "ELF") &&
           isOneOrTwo(head.u8(classOffset)) && isOneOrTwo(head.u8(5)) && head.u8(6) == 1;
}

/// Of one machine, of either width and byte order, or of several in one file.
bool isMachO(ByteView head)
{
    return startsWithAny(head, {"\xFE\xED\xFA\xCE", "\xFE\xED\xFA\xCF", "\xCE\xFA\xED\xFE",
                                "\xCF\xFA\xED\xFE", "\xCA\xFE\xBA\xBE"});
}

/// The machines of the objects that Windows' compilers write.
bool isCoffObject(ByteView head)
{
    constexpr std::array machines{0x014C, 0x8664, 0xAA64, 0x01C4};
    return std::ranges::find(machines, head.le16(0)) != machines.end();
}

/// The mark of its first block, or of the end of an empty stream, stands behind its header, which gives the
/// size of its blocks in hundreds of KB.
bool isBzip2(ByteView head)
{
    constexpr std::size_t headerSize = 4;
    // The digits of pi, 31 41 59 26 53 59, and of its square root, in binary-coded decimal.
    constexpr std::string_view blockMark = "1AY&SY";
    constexpr std::string_view endMark = "\x17\x72\x45\x38\x50\x90";
    return head.matches(0, "BZh") && head.u8(3) >= '1' && head.u8(3) <= '9' &&
           startsWithAny(head.sub(headerSize), {blockMark, endMark});
}

bool isTar(ByteView head)
{
    return TarHeader{head}.isValid();
}

/// The file's magic number, which changes with each version of the interpreter, ends in a line's end.
bool isCompiledPython(ByteView head)
{
    return head.has(0, 4) && head.matches(2, "\r\n");
}

/// A file's start that text or chance also makes, and one that they do not: several fixed bytes, not all of
/// them text's.
enum class Strength { weak, strong };

/// A way in which every file of a type, or some of them, begin; and for some, end.
struct FileType {
    /// In lower case, each behind a space.
    std::string_view extensions;
    /// In words that follow "its first bytes are not".
    std::string_view name;
    Strength strength;
    bool (*startsRight)(ByteView head);
    bool (*endsRight)(ByteView tail) = nullptr;
    /// How many times as long as copying one of its files checking the checksums that it carries takes, on
    /// one thread: a PNG's chunks are only summed, deflate is inflated, and xz decodes slowest.
    unsigned checkingWork = 0;
};

constexpr Strength weak = Strength::weak;
constexpr Strength strong = Strength::strong;

/// Plain text, markup, configuration, source code and scripts, subtitles, and the other formats of text; but
/// logs, in the middle of which a crash may leave a run of zeros. TypeScript's `.ts` is left to the films of
/// that name.
/// XML that begins with an element or a declaration, as every such file on a Debian machine does; and
/// JSON that begins with an object or an array. Web pages may begin with a template's text.
constexpr std::string_view pageExtensions = " html htm xhtml";
constexpr std::string_view svgExtensions = " svg";
constexpr std::string_view xmlExtensions = " xml xsl xslt xsd kml gpx plist opf ncx atom";
constexpr std::string_view jsonExtensions = " json geojson";
constexpr std::string_view textExtensions =
    " txt text md markdown rst adoc asciidoc org tex ltx sty cls bib csv tsv nfo diz me 1st "
    " html htm xhtml shtml dtd rss "
    " jsonl yaml yml toml ini cfg conf config properties desktop service reg inf "
    " c h cc cpp cxx hpp hxx hh ipp inl m mm java kt kts scala groovy gradle cs vb fs fsx go rs swift dart "
    " js mjs cjs tsx jsx coffee vue css scss sass less php phtml py pyw pyi rb erb pl pm pod t lua tcl "
    " r jl hs lhs ml mli ex exs erl hrl clj cljs el lisp scm rkt pas pp dpr f f90 f95 for asm "
    " sh bash zsh ksh csh fish bat cmd ps1 psm1 vbs awk sed sql cmake mk mak make am ac "
    " diff patch po srt vtt ass ssa sbv lrc ics vcf vcard eml mbox url rtf";

/// Text that holds markup as it stands, or may: pages and feeds, Markdown, scripts that build pages, the
/// templates of pages, translations of what a program shows, subtitles in italics, mail, and diffs of any of
/// them. Every other text is plain.
constexpr std::string_view markupHoldingExtensions =
    " html htm xhtml shtml dtd rss md markdown js mjs cjs jsx tsx vue coffee php phtml erb po srt vtt ass ssa "
    " sbv eml mbox diff patch ";

/// Tables of text.
constexpr std::string_view tableExtensions = " csv tsv ";

/// C and C++ sources and headers.
constexpr std::string_view cSourceExtensions = " c h cc cpp cxx hpp hxx hh ipp inl ";

// Each type accepts every start that its files are known to have: better a file with other bytes let through
// than an intact one named. An extension may be of several; a file fits where it fits any of them.
const std::array fileTypes{
    FileType{" jpg jpeg jpe jfif", "a JPEG's", strong, beginsAsJpeg},
    FileType{" png", "a PNG's", strong,
             [](ByteView head) { return head.matches(0, PngChunk::fileSignature); }, endsPng, 1},
    FileType{" gif", "a GIF's", strong,
             [](ByteView head) { return startsWithAny(head, {"GIF87a", "GIF89a"}); }},
    // OS/2 wrote arrays of bitmaps, icons and pointers under the same name.
    FileType{" bmp dib", "a bitmap's", weak,
             [](ByteView head) { return startsWithAny(head, {"BM", "BA", "CI", "CP", "IC", "PT"}); }},
    FileType{" tif tiff", "a TIFF's", strong,
             [](ByteView head) { return startsWithAny(head, {"II*\0"sv, "MM\0*"sv, "II+\0"sv, "MM\0+"sv}); }},
    FileType{" webp", "a WebP picture's", strong,
             [](ByteView head) { return isRiff(head, {"RIFF"}, "WEBP"); }},
    FileType{" ico", "an icon's", weak, isIconDirectory<1>},
    FileType{" cur", "a pointer's", weak, isIconDirectory<2>},
    FileType{" pdf", "a PDF's", strong, isPdf, endsPdf},
    // PostScript is a language of text, whose files need not begin with their mark.
    FileType{" ps eps", "a PostScript file's", weak, startsAsText},
    // Windows' programs put a preview in front of the PostScript, behind a header of their own.
    FileType{" eps", "a PostScript file's", strong,
             [](ByteView head) { return head.matches(0, "\xC5\xD0\xD3\xC6"); }},
    FileType{
        " zip docx docm dotx xlsx xlsm xltx pptx pptm ppsx potx odt ods odp odg ott ots otp epub jar war "
        "apk xpi cbz kmz whl",
        "a ZIP archive's", strong, isZip, endsZip, 6},
    FileType{" 7z", "a 7-Zip archive's", strong,
             [](ByteView head) { return head.matches(0, "7z\xBC\xAF\x27\x1C"); }},
    // RAR 1.5 to 4 and RAR 5 share the front of their marks; RAR 1.4 had its own.
    FileType{" rar", "a RAR archive's", strong,
             [](ByteView head) { return startsWithAny(head, {"Rar!\x1A\x07", "RE~^"}); }},
    // Its mark, the one method there is, and flags with their reserved bits clear.
    FileType{" gz tgz svgz", "a gzip file's", strong,
             [](ByteView head) { return head.matches(0, "\x1F\x8B\x08") && (head.u8(3) & 0xE0) == 0; },
             nullptr, 6},
    FileType{" bz2 tbz tbz2", "a bzip2 file's", strong, isBzip2},
    FileType{" xz txz", "an xz file's", strong,
             [](ByteView head) { return head.matches(0, "\xFD\x37zXZ\0"sv); }, nullptr, 50},
    FileType{" zst tzst", "a Zstandard file's", strong,
             [](ByteView head) { return head.matches(0, "\x28\xB5\x2F\xFD"); }},
    // Behind the legacy format's mark, or that of a frame.
    FileType{" lz4", "an LZ4 file's", strong,
             [](ByteView head) { return startsWithAny(head, {"\x04\x22\x4D\x18", "\x02\x21\x4C\x18"}); }},
    FileType{" tar", "a tar archive's", strong, isTar},
    FileType{" deb udeb", "a Debian package's", strong,
             [](ByteView head) { return head.matches(0, "!<arch>\ndebian-binary "); }, nullptr, 30},
    // A library may also be a single object.
    FileType{" a", "a library's", strong,
             [](ByteView head) { return head.matches(0, "!<arch>\n") || isElf(head); }},
    FileType{" rpm", "an RPM package's", strong,
             [](ByteView head) { return head.matches(0, "\xED\xAB\xEE\xDB"); }},
    FileType{" doc", "a Word document's", strong, isCompoundFile},
    // Word 2 wrote its own format; Word opens, and saves under this name, rich text as well.
    FileType{" doc", "a Word document's", weak,
             [](ByteView head) { return startsWithAny(head, {"\xDB\xA5", "{\\rtf"}); }},
    FileType{" dot", "a Word template's", strong, isCompoundFile},
    // Graphviz keeps its graphs, Tcl its translations and gettext the templates of them as text under these
    // names.
    FileType{" dot", "a Word template's", weak, startsAsText},
    FileType{" msg", "an Outlook message's", strong, isCompoundFile},
    FileType{" msg", "an Outlook message's", weak, startsAsText},
    FileType{" pot", "a PowerPoint template's", strong, isCompoundFile},
    FileType{" pot", "a PowerPoint template's", weak, startsAsText},
    FileType{" xls xlt", "an Excel workbook's", strong, isCompoundFile},
    FileType{" xls xlt", "an Excel workbook's", weak, isEarlyExcelWorkbook},
    FileType{" ppt pps msi", "an Office file's", strong, isCompoundFile},
    FileType{" mp3", "an MP3's", strong, isId3Tag},
    FileType{" mp3", "an MP3's", weak, [](ByteView head) { return MpegAudioFrame{head}.isValid(); }},
    FileType{" mp4 m4a m4v m4b mov qt 3gp 3g2 heic heif avif", "a film's", strong,
             [](ByteView head) { return MediaBox{head}.isType("ftyp"); }},
    FileType{" mp4 m4a m4v m4b mov qt 3gp 3g2 heic heif avif", "a film's", weak, isIsoMedia},
    FileType{" wav", "a WAVE sound's", strong,
             [](ByteView head) { return isRiff(head, {"RIFF", "RIFX", "RF64", "BW64"}, "WAVE"); }},
    FileType{" avi", "an AVI film's", strong, [](ByteView head) { return RiffList{head}.isAvi(); }},
    FileType{" mkv mka mks mk3d webm", "a Matroska film's", strong,
             [](ByteView head) { return head.matches(0, "\x1A\x45\xDF\xA3"); }},
    // Some taggers put an ID3 tag in front of the stream.
    FileType{" flac", "a FLAC sound's", strong,
             [](ByteView head) { return head.matches(0, "fLaC") || isId3Tag(head); }},
    // Vorbis is also stored in RIFF WAVE files, whose format tag names it, under this name.
    FileType{" ogg oga ogv ogx opus spx", "an Ogg stream's", strong,
             [](ByteView head) { return head.matches(0, "OggS\0"sv) || isRiff(head, {"RIFF"}, "WAVE"); }},
    FileType{" sqlite sqlite3", "an SQLite database's", strong,
             [](ByteView head) { return head.matches(0, "SQLite format 3\0"sv); }},
    FileType{" mo gmo", "a translation catalogue's", strong,
             [](ByteView head) { return startsWithAny(head, {"\xDE\x12\x04\x95", "\x95\x04\x12\xDE"}); }},
    FileType{" qm", "a translation catalogue's", strong,
             [](ByteView head) {
                 return head.matches(0, "\x3C\xB8\x64\x18\xCA\xEF\x9C\x95\xCD\x21\x1C\xBF\x60\xA1\xBD\xDD");
             }},
    FileType{" ttf otf ttc", "a font's", strong,
             [](ByteView head) { return isSfnt(head) || head.matches(0, "ttcf"); }},
    FileType{" woff", "a font's", strong, [](ByteView head) { return head.matches(0, "wOFF"); }},
    FileType{" woff2", "a font's", strong, [](ByteView head) { return head.matches(0, "wOF2"); }},
    // The mark of the segment of text that comes first, its length, and that text's own start.
    FileType{" pfb", "a font's", strong,
             [](ByteView head) { return head.matches(0, "\x80\x01") && head.matches(6, "%!"); }},
    FileType{" pcf", "a font's", strong,
             [](ByteView head) {
                 return head.matches(0, "\x01"
                                        "fcp");
             }},
    FileType{" class", "a Java class's", strong,
             [](ByteView head) { return head.matches(0, "\xCA\xFE\xBA\xBE"); }},
    FileType{" so ko", "a library's", strong, [](ByteView head) { return isElf(head) || isMachO(head); }},
    // The linker reads a script of text under a library's name as well.
    FileType{" so a", "a library's", weak, startsAsText},
    FileType{" o", "an object file's", strong,
             [](ByteView head) { return isElf(head) || isMachO(head) || head.matches(0, "BC\xC0\xDE"); }},
    FileType{" o", "an object file's", weak, isCoffObject},
    FileType{" exe dll ocx cpl scr efi", "a program's", weak,
             [](ByteView head) { return head.matches(0, "MZ"); }},
    FileType{" cab", "a cabinet's", strong, [](ByteView head) { return head.matches(0, "MSCF\0\0\0\0"sv); }},
    FileType{" wasm", "a WebAssembly module's", strong,
             [](ByteView head) { return head.matches(0, "\0asm"sv); }},
    FileType{" pyc pyo", "a compiled Python file's", weak, isCompiledPython},
    FileType{" psd", "a Photoshop image's", strong,
             [](ByteView head) { return head.matches(0, "8BPS\0\1"sv); }},
    FileType{" xcf", "a GIMP image's", strong, [](ByteView head) { return head.matches(0, "gimp xcf "); }},
    FileType{" plist", "a property list's", strong, [](ByteView head) { return head.matches(0, "bplist0"); }},
    FileType{pageExtensions, "text", strong, startsAsXmlDeclaration},
    FileType{textExtensions, "text", weak, startsAsText},
    FileType{svgExtensions, "an SVG picture's", strong, startsAsXmlDeclaration},
    FileType{svgExtensions, "an SVG picture's", weak, startsAsElement},
    FileType{xmlExtensions, "an XML file's", strong, startsAsXmlDeclaration},
    FileType{xmlExtensions, "an XML file's", weak, startsAsElement},
    FileType{jsonExtensions, "a JSON file's", weak, [](ByteView head) { return startsAsMarkup(head, "{["); }},
    FileType{" log", "text", weak, startsAsText},
};

/// Compressed streams, and packages of them, whose bytes look like noise throughout: no stretch of them is
/// text. Archives that may store their members as they are, and formats that hold text of their own, such
/// as a picture's description, are not among them; nor are LZ4 and Zstandard, which at their fastest copy
/// what they cannot shorten as it is.
constexpr std::string_view codedExtensions = " xz txz lzma bz2 tbz tbz2 gz tgz svgz deb udeb";

/// Lower case, or empty when the name has none that a type could have.
std::string extensionOf(TextView name)
{
    name = trimmed(name);
    const std::size_t dot = name.rfind(u'.');
    if (dot == TextView::npos || dot == 0)
        return {};
    std::string extension;
    for (const char16_t letter : name.substr(dot + 1)) {
        if (letter > 0x7F || std::isalnum(letter) == 0)
            return {};
        extension += static_cast<char>(std::tolower(letter));
    }
    return extension;
}

/// Whether the extension is one of these, or, with `orShortened`, the start of one.
bool isListed(std::string_view extensions, std::string_view extension, bool orShortened)
{
    for (std::size_t at = extensions.find(extension); at != std::string_view::npos;
         at = extensions.find(extension, at + 1)) {
        const std::size_t end = at + extension.size();
        if (extensions[at - 1] == ' ' && (end == extensions.size() || extensions[end] == ' ' || orShortened))
            return true;
    }
    return false;
}

/// A short name keeps only the first three letters of a longer extension: a deleted `.docx` on FAT shows as
/// `.DOC`, and may be of any type whose extension they begin. Three letters that no type has stay unchecked,
/// as `.svg` does though `.svgz` is gzip's.
bool mayBeShortened(std::string_view extension)
{
    constexpr std::size_t shortNameExtension = 3;
    return extension.size() == shortNameExtension &&
           std::ranges::any_of(fileTypes, [extension](const FileType& type) {
               return isListed(type.extensions, extension, false);
           });
}

/// Shell scripts that install something often carry it behind them, packed, to be unpacked by the script.
constexpr std::string_view scriptExtensions = " sh bash ksh zsh csh";

/// Calls `visit(at, offset, length)` for each stretch of a ring of `typeTailSize` bytes over which a file's
/// bytes from `begin` to `end` lie.
template <class Visit>
void forEachStretch(std::uint64_t begin, std::uint64_t end, Visit visit)
{
    while (begin < end) {
        const std::size_t at = begin % typeTailSize;
        const std::size_t length = std::min<std::uint64_t>(end - begin, typeTailSize - at);
        visit(at, begin, length);
        begin += length;
    }
}

/// Windows' recycle bin keeps what it knows of a file in a record named "$I", six letters and the file's own
/// extension. It holds a path, not data of that type.
bool isRecycleRecord(TextView name)
{
    constexpr std::size_t stemLength = 8;
    return name.starts_with(u"$I") && name.find(u'.') == stemLength;
}

/// Whether an extension names a type of text, with `orShortened` the start of one.
bool isTextExtension(std::string_view extension, bool orShortened)
{
    return std::ranges::any_of(
        std::array{textExtensions, svgExtensions, xmlExtensions, jsonExtensions},
        [&](std::string_view extensions) { return isListed(extensions, extension, orShortened); });
}

/// Whether an extension gives a type of text that holds no markup of its own.
bool isPlainTextExtension(std::string_view extension, bool orShortened)
{
    return isListed(textExtensions, extension, orShortened) &&
           !isListed(markupHoldingExtensions, extension, orShortened);
}

/// Where a file of text fits its type but for its first bytes, as a plain text's or a source's, the misfit;
/// none where they fit. `tail` is empty where it is not the whole of the file's last bytes.
std::optional<TypeCheck> plainTextFitOf(std::string_view extension, bool orShortened, std::uint64_t size,
                                        ByteView head, ByteView tail)
{
    if (!isPlainTextExtension(extension, orShortened) || !isByteText(head))
        return std::nullopt;
    // A plain text's own first bytes hold no markup; another file's, from inside a page or from its start,
    // do. Of a Debian machine's texts of such types, 113 hold a whole document of markup and 2 begin as one
    // that they do not end. A table's cells may hold a page's markup, as a shop's export of its products
    // does, in any row.
    if (beginsInsideMarkup(head, !isListed(tableExtensions, extension, orShortened)) ||
        (!tail.empty() && beginsAsMarkup(head, size) && !isWholeMarkup(head, tail, size)))
        return TypeCheck{TypeFit::doesNotFit, "plain text", MisfitAt::start};
    if (isListed(cSourceExtensions, extension, orShortened) && !mayBeginACSource(head))
        return TypeCheck{TypeFit::doesNotFit, "a C or C++ source's", MisfitAt::start};
    return std::nullopt;
}

} // namespace

bool isOnlyText(TextView name)
{
    const std::string extension = extensionOf(name);
    return !extension.empty() && !isListed(scriptExtensions, extension, false) &&
           (isTextExtension(extension, mayBeShortened(extension)) || extension == "log");
}

TypeCheck typeFitOf(TextView name, std::uint64_t size, ByteView head, ByteView tail)
{
    const std::string extension = extensionOf(name);
    if (extension.empty() || size == 0 || isRecycleRecord(name))
        return {};
    const bool tailIsWhole = tail.size() >= std::min<std::uint64_t>(size, typeTailSize);
    const bool orShortened = mayBeShortened(extension);
    TypeCheck check;
    bool isNamedInFull = false;
    for (const FileType& type : fileTypes) {
        if (!isListed(type.extensions, extension, orShortened))
            continue;
        // A type is named by the extension as it stands before any that it may be short for.
        const bool isInFull = isListed(type.extensions, extension, false);
        if (check.typeName.empty() || (isInFull && !isNamedInFull)) {
            check.typeName = type.name;
            isNamedInFull = isInFull;
        }
        check.fit = check.fit == TypeFit::notChecked ? TypeFit::doesNotFit : check.fit;
        if (!type.startsRight(head))
            continue;
        if (type.endsRight != nullptr && tailIsWhole && !type.endsRight(tail)) {
            check.misfitAt = MisfitAt::end;
            continue;
        }
        if (type.strength == strong)
            return {TypeFit::fitsStrongly, type.name};
        check.fit = TypeFit::fitsWeakly;
    }
    if (check.fit == TypeFit::fitsWeakly)
        check = plainTextFitOf(extension, orShortened, size, head, tailIsWhole ? tail : ByteView{})
                    .value_or(check);
    // A file saved under a name that does not fit it is as common as downloads are.
    if (check.fit == TypeFit::doesNotFit && tailIsWhole && isWholeFileOfAKnownType(head, tail, size))
        check.fit = TypeFit::anotherWholeFile;
    return check;
}

bool beginsAsAFile(ByteView head)
{
    return std::ranges::any_of(
        fileTypes, [&](const FileType& type) { return type.strength == strong && type.startsRight(head); });
}

bool holdsNoFileAtAUnit(TextView name)
{
    // Where a film or a song keeps its cover, or a picture its thumbnail, they lie where its own structures
    // leave them, on a unit's start by chance alone.
    constexpr std::string_view oneStreamExtensions =
        " jpg jpeg jpe jfif png gif webp mp3 mp4 m4a m4v m4b mov qt 3gp 3g2 heic heif avif wav avi mkv mka mks "
        " mk3d webm flac ogg oga ogv ogx opus spx gz tgz svgz bz2 tbz tbz2 xz txz zst tzst lz4 7z rar ttf otf "
        " woff woff2 mo gmo ";
    const std::string extension = extensionOf(name);
    return !extension.empty() && isListed(oneStreamExtensions, extension, false);
}

std::uint64_t checkingWorkOf(TextView name, std::uint64_t size)
{
    const std::string extension = extensionOf(name);
    if (extension.empty())
        return 0;
    const auto* const named = std::ranges::find_if(
        fileTypes, [&](const FileType& type) { return isListed(type.extensions, extension, false); });
    return named == fileTypes.end() ? 0 : cappedProduct(size, named->checkingWork);
}

bool mayLieInside(TextView otherName, ByteView otherHead, ByteView bytes, std::uint64_t notBefore)
{
    // Bytes at the start of a cluster lie at a multiple of any unit's width from the start of the file.
    constexpr std::uint64_t withinOnAUnit = typeHeadSize;
    const bool isTelling = bytes.size() >= leastTellingText;
    const std::string extension = extensionOf(otherName);
    if (extension.empty() || bytes.empty())
        return true;
    // A PNG's text chunks stand in front of its image data, as on every one of a Debian machine's 5,158
    // pictures; behind it, a few words at most. Only its name shows that a PNG's start is its own: another
    // file's first cluster may have gone to a picture since.
    const std::optional<std::uint64_t> imageData =
        extension == "png" ? pngImageDataStart(otherHead) : std::nullopt;
    if (imageData && *imageData <= notBefore && isTelling && isText(bytes, withinOnAUnit, true))
        return false;
    const bool orShortened = mayBeShortened(extension);
    if (isTextExtension(extension, orShortened) && !isText(bytes, withinOnAUnit, true))
        return false;
    if (isPlainTextExtension(extension, orShortened) && beginsAsADocument(bytes))
        return false;
    // A page holds tags throughout: of 187,097 KiBs taken across a Debian machine's pages, all but 939 hold
    // a '<' or a '>'. A KiB of text without either lies inside none, though it may inside a drawing's paths.
    constexpr std::size_t pageGlanced = 1 * KiB;
    const ByteView glanced = bytes.sub(0, pageGlanced);
    if (isListed(pageExtensions, extension, orShortened) && glanced.size() == pageGlanced &&
        isByteText(glanced) && glanced.chars().find_first_of("<>") == std::string_view::npos)
        return false;
    return !holdsNoText(otherName, otherHead) || !isTellingText(bytes, withinOnAUnit);
}

bool holdsNoText(TextView name, ByteView head)
{
    const std::string extension = extensionOf(name);
    // A browser undoes gzip, and only gzip, as it downloads, and keeps the name. Any other compressed file
    // whose first bytes are text or a tar lost them to another file, and packed bytes lie behind them.
    const bool isUnpacked =
        isListed(" gz tgz svgz", extension, false) && !head.empty() && (startsAsText(head) || isTar(head));
    // Java's and Python's packages hold their members deflated, as the tools that make them do: none of a
    // Debian machine's 339 JARs and 33 wheels holds 256 bytes of text at the start of a sector. One whose
    // first bytes are text, as they stand now, may be run by a script in front of its members, or be text
    // under such a name.
    const bool isPackage = isListed(" jar whl", extension, false) && !head.empty() && !startsAsText(head);
    return (!extension.empty() && isListed(codedExtensions, extension, false) && !isUnpacked) || isPackage;
}

bool showsInText(TextView name, ByteView head, std::uint64_t size, std::uint64_t unit, std::uint64_t shown)
{
    // The record that ends an xz stream or a PNG is 12 bytes long; text may have its last few. Of the units
    // of 512 bytes of a Debian machine's gzip files and PNG pictures, 3 in 10,000 and 17 in 10,000 begin
    // with 128 bytes that hold no byte that text has no use for, and 1 and 14 in 10,000 with 256 such bytes.
    constexpr std::uint64_t fewestShowingEnd = 16;
    constexpr std::uint64_t fewestShowing = 128;
    if (unit == 0 || shown < fewestShowing || (size % unit != 0 && size % unit < fewestShowingEnd))
        return false;
    // A PNG's image data, which is compressed, begins within 512 bytes on all but 29 of a Debian machine's
    // 4,995 pictures, behind its text chunks, and runs on to the chunk that ends it. No unit of those
    // pictures holds 256 bytes of text at its start at units of 4 KiB, and 25 do at 512 bytes, as 5 of 17,603
    // gzip files do. Where the picture's first unit still stands, it shows where image data begins; where
    // another file took it, only the name is left.
    if (extensionOf(name) == "png") {
        if (!head.matches(0, PngChunk::fileSignature))
            return true;
        const std::optional<std::uint64_t> imageData = pngImageDataStart(head);
        return imageData && *imageData <= unit;
    }
    return holdsNoText(name, head);
}

bool hasLostItsMarkupStart(TextView name, ByteView head, ByteView tail)
{
    const std::string extension = extensionOf(name);
    const bool isMarkup = std::ranges::any_of(
        std::array{pageExtensions, svgExtensions, xmlExtensions},
        [&](std::string_view extensions) { return isListed(extensions, extension, false); });
    return isMarkup && !head.empty() && isByteText(head) && !beginsWithATag(head) &&
           endsWithAClosingTag(tail);
}

std::error_code TypeCheckingSink::write(std::uint64_t offset, ByteView bytes)
{
    textWatch_.feed(offset, bytes);
    watchUnitStarts(offset, bytes);
    keepHead(offset, bytes);
    extendTo(offset + bytes.size());
    keepTail(offset, bytes);
    return output_.write(offset, bytes);
}

std::error_code TypeCheckingSink::finish(std::uint64_t length, const FileTimeStructure& times)
{
    textWatch_.finish(length);
    extendTo(length);
    length_ = length;
    return output_.finish(length, times);
}

std::optional<std::uint64_t> TypeCheckingSink::textInEveryUnit(std::uint64_t unit) const
{
    if (!length_ || *length_ == 0 || unit == 0 || textWatch_.hasStray())
        return std::nullopt;
    const std::uint64_t last = *length_ % unit;
    return last == 0 ? unit : std::min(unit, last);
}

std::optional<Bytes> TypeCheckingSink::endOfText(TextView name) const
{
    if (!length_ || *length_ == 0 || end_ < *length_ || textWatch_.hasStray() || !isOnlyText(name) ||
        !isByteText(head()))
        return std::nullopt;
    Bytes end;
    for (std::uint64_t offset = *length_ - std::min<std::uint64_t>(*length_, bytesEndingText);
         offset < *length_; ++offset)
        end.push_back((*tail_)[offset % typeTailSize]);
    return end;
}

bool TypeCheckingSink::isWholeDocument() const
{
    return length_ && isWholeMarkup(head(), tail(), *length_);
}

TypeCheck TypeCheckingSink::typeFit(TextView name) const
{
    if (!length_)
        return {};
    const Bytes tail = this->tail();
    const ByteView head = this->head();
    const TypeCheck check = typeFitOf(name, *length_, head, tail);
    // Text begun as text of a byte a character goes on so.
    const bool fits = check.fit == TypeFit::fitsWeakly || check.fit == TypeFit::fitsStrongly;
    if (fits && isOnlyText(name) && textWatch_.hasForeignBlock() && isByteText(head) &&
        !isWholeFileOfABinaryType(head, tail, *length_))
        return {TypeFit::doesNotFit, check.typeName, MisfitAt::middle};
    return check;
}

Bytes TypeCheckingSink::tail() const
{
    const std::uint64_t end = std::min(length_.value_or(0), end_);
    const std::uint64_t begin = std::min(end, tailBegin());
    Bytes tail(end - begin);
    forEachStretch(begin, end, [&](std::size_t at, std::uint64_t offset, std::size_t length) {
        std::memcpy(tail.data() + (offset - begin), tail_->data() + at, length);
    });
    return tail;
}

void TypeCheckingSink::watchUnitStarts(std::uint64_t offset, ByteView bytes)
{
    if (unit_ == 0)
        return;
    const std::uint64_t end = offset + bytes.size();
    for (std::uint64_t start = std::max(unit_, roundUp(offset, unit_)); start < end && !hasAFileBegunInside_;
         start += unit_)
        hasAFileBegunInside_ = beginsAsAFile(bytes.sub(start - offset, typeHeadSize));
}

void TypeCheckingSink::keepHead(std::uint64_t offset, ByteView bytes)
{
    if (offset < head_.size())
        std::ranges::copy(bytes.sub(0, head_.size() - offset), head_.begin() + offset);
}

void TypeCheckingSink::extendTo(std::uint64_t end)
{
    if (end <= end_)
        return;
    if (!tail_)
        tail_ = std::make_unique_for_overwrite<std::array<std::uint8_t, typeTailSize>>();
    const std::uint64_t from = std::max(end_, end - std::min<std::uint64_t>(end, typeTailSize));
    forEachStretch(from, end, [&](std::size_t at, std::uint64_t /*offset*/, std::size_t length) {
        std::memset(tail_->data() + at, 0, length);
    });
    end_ = end;
}

void TypeCheckingSink::keepTail(std::uint64_t offset, ByteView bytes)
{
    forEachStretch(std::max(offset, tailBegin()), offset + bytes.size(),
                   [&](std::size_t at, std::uint64_t from, std::size_t length) {
                       std::memcpy(tail_->data() + at, bytes.data() + (from - offset), length);
                   });
}

} // namespace morvask
