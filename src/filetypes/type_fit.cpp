#include "filetypes/type_fit.h"

#include "filetypes/format_records.h"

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

bool isJpeg(ByteView head)
{
    // The image's start is followed by a marker, or by the bytes that may pad one.
    return head.matches(0, JpegSegment::startOfImage) && head.u8(JpegSegment::startOfImage.size()) == 0xFF;
}

bool isPdf(ByteView head)
{
    // Readers look for the header within the first KiB, behind whatever a writer put in front of it.
    constexpr std::size_t headerWithin = 1024;
    constexpr std::string_view header = "%PDF-";
    return head.sub(0, headerWithin + header.size() - 1).chars().find(header) != std::string_view::npos;
}

constexpr std::string_view compoundFile = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
/// The signature of compound files from before their format was published.
constexpr std::string_view earlyCompoundFile = "\x0E\x11\xFC\x0D\xD0\xCF\x11\x0E";

bool isCompoundFile(ByteView head)
{
    return startsWithAny(head, {compoundFile, earlyCompoundFile});
}

/// Text in any of the common encodings but UTF-16: no control character but those that lay it out.
bool isText(ByteView head)
{
    constexpr std::string_view layout = "\t\n\f\r\x1B";
    return std::ranges::none_of(head, [layout](std::uint8_t byte) {
        return (byte < ' ' && layout.find(static_cast<char>(byte)) == std::string_view::npos) || byte == 0x7F;
    });
}

bool isWordDocument(ByteView head)
{
    // Word 2 wrote its own format; Word opens, and saves under this name, rich text as well.
    return isCompoundFile(head) || startsWithAny(head, {"\xDB\xA5", "{\\rtf"});
}

bool isExcelWorkbook(ByteView head)
{
    // Excel 2 to 4 wrote a bare stream of records, which begins with that of the workbook's start.
    constexpr auto isEarlyWorkbook = [](ByteView bytes) {
        return bytes.u8(0) == 0x09 && (bytes.u8(1) == 0x00 || bytes.u8(1) == 0x02 || bytes.u8(1) == 0x04);
    };
    return isCompoundFile(head) || isEarlyWorkbook(head);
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

bool endsPng(ByteView tail)
{
    // Readers stop at its end chunk, so a writer may have left other bytes behind it.
    return tail.chars().find(PngChunk::lastChunk) != std::string_view::npos;
}

bool isMpegAudio(ByteView head)
{
    return head.matches(0, Id3Tag::signature) || MpegAudioFrame{head}.isValid();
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

/// A type that every file of it begins in a known way, and some end so.
struct FileType {
    /// In lower case, each behind a space.
    std::string_view extensions;
    bool (*startsRight)(ByteView head);
    bool (*endsRight)(ByteView tail) = nullptr;
};

// Each type accepts every start that its files are known to have: better a file with other bytes let through
// than an intact one named.
const std::array fileTypes{
    FileType{" jpg jpeg jpe jfif", isJpeg},
    FileType{" png", [](ByteView head) { return head.matches(0, PngChunk::fileSignature); }, endsPng},
    FileType{" gif", [](ByteView head) { return startsWithAny(head, {"GIF87a", "GIF89a"}); }},
    // OS/2 wrote arrays of bitmaps, icons and pointers under the same name.
    FileType{" bmp dib",
             [](ByteView head) { return startsWithAny(head, {"BM", "BA", "CI", "CP", "IC", "PT"}); }},
    FileType{" tif tiff",
             [](ByteView head) { return startsWithAny(head, {"II*\0"sv, "MM\0*"sv, "II+\0"sv, "MM\0+"sv}); }},
    FileType{" webp", [](ByteView head) { return isRiff(head, {"RIFF"}, "WEBP"); }},
    FileType{" pdf", isPdf},
    FileType{
        " zip docx docm dotx xlsx xlsm xltx pptx pptm ppsx potx odt ods odp odg ott ots otp epub jar war "
        "apk xpi cbz kmz",
        isZip, endsZip},
    FileType{" 7z", [](ByteView head) { return head.matches(0, "7z\xBC\xAF\x27\x1C"); }},
    // RAR 1.5 to 4 and RAR 5 share the front of their marks; RAR 1.4 had its own.
    FileType{" rar", [](ByteView head) { return startsWithAny(head, {"Rar!\x1A\x07", "RE~^"}); }},
    FileType{" gz tgz svgz", [](ByteView head) { return head.matches(0, "\x1F\x8B"); }},
    FileType{" bz2 tbz tbz2",
             [](ByteView head) { return head.matches(0, "BZh") && head.u8(3) >= '1' && head.u8(3) <= '9'; }},
    FileType{" xz txz", [](ByteView head) { return head.matches(0, "\xFD\x37zXZ\0"sv); }},
    FileType{" doc", isWordDocument},
    // Graphviz keeps its graphs, Tcl its translations and gettext the templates of them as text under these
    // names.
    FileType{" dot", [](ByteView head) { return isWordDocument(head) || isText(head); }},
    FileType{" msg pot", [](ByteView head) { return isCompoundFile(head) || isText(head); }},
    FileType{" xls xlt", isExcelWorkbook},
    FileType{" ppt pps", isCompoundFile},
    FileType{" mp3", isMpegAudio},
    FileType{" mp4 m4a m4v m4b mov qt 3gp 3g2 heic heif avif", isIsoMedia},
    FileType{" wav", [](ByteView head) { return isRiff(head, {"RIFF", "RIFX", "RF64", "BW64"}, "WAVE"); }},
    FileType{" avi", [](ByteView head) { return RiffList{head}.isAvi(); }},
    FileType{" mkv mka mks mk3d webm", [](ByteView head) { return head.matches(0, "\x1A\x45\xDF\xA3"); }},
    // Some taggers put an ID3 tag in front of the stream.
    FileType{" flac", [](ByteView head) { return startsWithAny(head, {"fLaC", Id3Tag::signature}); }},
    // Vorbis is also stored in RIFF WAVE files, whose format tag names it, under this name.
    FileType{" ogg oga ogv ogx opus spx",
             [](ByteView head) { return head.matches(0, "OggS") || isRiff(head, {"RIFF"}, "WAVE"); }},
    FileType{" sqlite sqlite3", [](ByteView head) { return head.matches(0, "SQLite format 3\0"sv); }},
};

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

} // namespace

TypeFit typeFitOf(TextView name, std::uint64_t size, ByteView head, ByteView tail)
{
    const std::string extension = extensionOf(name);
    if (extension.empty() || size == 0 || isRecycleRecord(name))
        return TypeFit::notChecked;
    const bool tailIsWhole = tail.size() >= std::min<std::uint64_t>(size, typeTailSize);
    const bool orShortened = mayBeShortened(extension);
    TypeFit fit = TypeFit::notChecked;
    for (const FileType& type : fileTypes) {
        if (!isListed(type.extensions, extension, orShortened))
            continue;
        const bool endsRight = type.endsRight == nullptr || !tailIsWhole || type.endsRight(tail);
        if (type.startsRight(head) && endsRight)
            return TypeFit::fits;
        fit = TypeFit::doesNotFit;
    }
    return fit;
}

std::error_code TypeCheckingSink::write(std::uint64_t offset, ByteView bytes)
{
    keepHead(offset, bytes);
    extendTo(offset + bytes.size());
    keepTail(offset, bytes);
    return output_.write(offset, bytes);
}

std::error_code TypeCheckingSink::finish(std::uint64_t length, const FileTimeStructure& times)
{
    extendTo(length);
    length_ = length;
    return output_.finish(length, times);
}

TypeFit TypeCheckingSink::typeFit(TextView name) const
{
    if (!length_)
        return TypeFit::notChecked;
    const std::uint64_t end = std::min(*length_, end_);
    const std::uint64_t begin = std::min(end, tailBegin());
    Bytes tail(end - begin);
    forEachStretch(begin, end, [&](std::size_t at, std::uint64_t offset, std::size_t length) {
        std::memcpy(tail.data() + (offset - begin), tail_->data() + at, length);
    });
    return typeFitOf(name, *length_, ByteView(head_).sub(0, *length_), tail);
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
