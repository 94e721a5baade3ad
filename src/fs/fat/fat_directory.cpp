#include "fs/fat/fat_directory.h"

#include <array>

namespace morvask {
namespace {

constexpr std::size_t unitsPerPart = 13;
constexpr std::size_t longestName = 255;
/// What stands for a first byte that would otherwise be taken for the deleted mark.
constexpr std::uint8_t escapedDeletedMark = 0x05;
constexpr char16_t shownDeletedMark = 0xFFE5;

bool isLetterOrDigit(std::uint8_t byte)
{
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= '[') || (byte >= '_' && byte <= 'z');
}

bool isOneOf(std::uint8_t byte, std::string_view others)
{
    return others.find(static_cast<char>(byte)) != std::string_view::npos;
}

Text namePiece(ByteView field, bool isLowerCase)
{
    Text piece = fromWindows1252(field);
    piece.erase(piece.find_last_not_of(u' ') + 1);
    for (char16_t& unit : piece) {
        if (isLowerCase && unit >= u'A' && unit <= u'Z')
            unit += u'a' - u'A';
    }
    return piece;
}

/// Whether a short name that was made from a long one can hold that byte for one of its characters. Which
/// byte a character beyond ASCII became depends on the code page of the system that wrote it.
bool canStandFor(std::uint8_t byte, char16_t unit)
{
    if (unit >= 0x80)
        return byte > ' ';
    const char16_t upper = unit >= u'a' && unit <= u'z' ? unit - (u'a' - u'A') : unit;
    return byte == upper || byte == '_';
}

/// A short name is made from its long one without the dots and blanks in front.
TextView withoutLeadingDots(TextView longName)
{
    return longName.substr(std::min(longName.find_first_not_of(u". "), longName.size()));
}

/// Whether a short name that was made from this long one can have begun with that byte.
bool canBeginShortName(std::uint8_t byte, TextView longName)
{
    const TextView name = withoutLeadingDots(longName);
    return canStandFor(byte, name.empty() ? u'_' : name.front()) ||
           (byte == escapedDeletedMark && !name.empty() && name.front() >= 0x80);
}

/// What a short name is made from: what follows the last dot of the long one.
TextView extensionOf(TextView longName)
{
    const TextView name = withoutLeadingDots(longName);
    const std::size_t dot = name.rfind(u'.');
    return dot == TextView::npos ? TextView() : name.substr(dot + 1);
}

/// Whether a short name that was made from this long one can have this extension. A long name whose end is
/// missing has mostly lost its extension, or the dot in front of it, or ends where no name can end.
bool canEndShortName(ByteView extension, TextView longName)
{
    if (longName.empty() || longName.back() == u' ' || longName.back() == u'.')
        return false;
    Text expected;
    std::ranges::copy_if(extensionOf(longName), std::back_inserter(expected),
                         [](char16_t unit) { return unit != u' '; });
    std::string_view stored = extension.chars();
    stored = stored.substr(0, stored.find_last_not_of(' ') + 1);
    expected.resize(std::min(expected.size(), extension.size()));
    return stored.size() == expected.size() &&
           std::ranges::equal(stored, expected, [](char byte, char16_t unit) {
               return canStandFor(static_cast<std::uint8_t>(byte), unit);
           });
}

/// Extensions in wide use that are longer than a short name keeps. A name that is cut inside one of them
/// still ends in its short name's extension: `photo.jpe` is what is left of `photo.jpeg`.
constexpr std::array longerExtensions{u"docx",  u"docm", u"dotx", u"dotm",  u"xlsx", u"xlsm",    u"xlsb",
                                      u"xltx",  u"pptx", u"pptm", u"ppsx",  u"potx", u"html",    u"shtml",
                                      u"xhtml", u"jpeg", u"jfif", u"tiff",  u"webp", u"webm",    u"json",
                                      u"yaml",  u"toml", u"java", u"class", u"flac", u"aiff",    u"midi",
                                      u"mpeg",  u"heic", u"heif", u"epub",  u"conf", u"markdown"};

/// Whether the extension that a long name ends in may have gone on in a longer one.
bool mayBeCutInside(TextView extension)
{
    Text lower(extension);
    for (char16_t& unit : lower) {
        if (unit >= u'A' && unit <= u'Z')
            unit += u'a' - u'A';
    }
    return std::ranges::any_of(longerExtensions, [&lower](TextView longer) {
        return longer.size() > lower.size() && longer.starts_with(lower);
    });
}

/// Whether what is left of a long name ends where its short name shows that the name ended: in an extension
/// that the short one keeps, and that cannot be the start of a longer one. Blanks are seldom part of an
/// extension, but often of the words in front of where a name was cut.
bool endsInExtension(ByteView extension, TextView longName)
{
    const TextView ending = extensionOf(longName);
    return !ending.empty() && ending.find(u' ') == TextView::npos && !mayBeCutInside(ending) &&
           canEndShortName(extension, longName);
}

} // namespace

struct FatSlotDecoder::LongSlot {
    static constexpr std::uint8_t firstSlotFlag = 0x40;
    static constexpr char16_t padding = 0xFFFF;

    ByteView bytes;

    bool isLongSlot() const { return (bytes.u8(0x0B) & 0x3FU) == 0x0F && !ShortSlot{bytes}.isFree(); }
    bool isWellFormed() const { return bytes.u8(0x0C) == 0 && bytes.le16(0x1A) == 0; }
    bool isDeleted() const { return ShortSlot{bytes}.isDeleted(); }
    bool isFirst() const { return !isDeleted() && (bytes.u8(0x00) & firstSlotFlag) != 0; }
    unsigned ordinal() const { return bytes.u8(0x00) & (firstSlotFlag - 1U); }
    std::uint8_t checksum() const { return bytes.u8(0x0D); }

    /// Up to the terminator, or the padding that follows it.
    Text text() const
    {
        Text units = fromUtf16Le(bytes.sub(0x01, 10)) + fromUtf16Le(bytes.sub(0x0E, 12)) +
                     fromUtf16Le(bytes.sub(0x1C, 4));
        units.resize(std::min({units.size(), units.find(u'\0'), units.find(padding)}));
        return units;
    }
    /// Only the slot of a name's end has room to spare.
    bool holdsEnd() const { return text().size() < unitsPerPart; }
};

bool ShortSlot::hasValidName() const
{
    const ByteView name = bytes.sub(bytes.u8(0) == escapedDeletedMark ? 1 : 0, nameSize - 1);
    return std::ranges::none_of(
        name, [](std::uint8_t byte) { return byte < ' ' || isOneOf(byte, R"("*/:<>?\|)"); });
}

bool ShortSlot::isWellFormed() const
{
    return hasValidFlags() && written().isPlausible() && (!isFolder() || fileSize() == 0) && hasValidName();
}

bool ShortSlot::isScanHit(HeapGeometry::Width width, std::uint64_t clusterCount) const
{
    const std::uint8_t first = bytes.u8(0);
    const std::uint8_t second = bytes.u8(1);
    const bool hasName =
        (isLetterOrDigit(first) || isOneOf(first, "~\xE5") || (first == '$' && isFolder())) &&
        (isLetterOrDigit(second) || isOneOf(second, " ).~\xE5"));
    const Cluster cluster = firstCluster(width);
    const bool mayBeEmpty = !isFolder() && width == HeapGeometry::Width::fat16;
    return hasName && cluster < clusterCount && (cluster != 0 || mayBeEmpty) && created().isPlausible() &&
           accessed().isPlausible() && isWellFormed();
}

Text ShortSlot::formatShortName() const
{
    Text name = namePiece(bytes.sub(0, baseSize), (caseFlags() & lowerCaseBase) != 0);
    if (isDeleted())
        name[0] = shownDeletedMark;
    else if (bytes.u8(0) == escapedDeletedMark)
        name[0] = deletedMark;
    const Text suffix = namePiece(extension(), (caseFlags() & lowerCaseExtension) != 0);
    return suffix.empty() ? name : name + u'.' + suffix;
}

std::uint8_t ShortSlot::checksum(std::uint8_t firstByte) const
{
    std::uint8_t sum = firstByte;
    for (const std::uint8_t byte : bytes.sub(1, nameSize - 1))
        sum = static_cast<std::uint8_t>(std::rotr(sum, 1) + byte);
    return sum;
}

bool beginsRootDirectory(ByteView slots, HeapGeometry::Width width)
{
    const bool hasLabel = ShortSlot{slots}.isVolumeLabel();
    return FatSlotDecoder(width).continuesWith(slots.sub(hasLabel ? slotSize : 0));
}

bool beginsEmptyDirectory(ByteView slots)
{
    const bool hasLabel = ShortSlot{slots}.isVolumeLabel();
    return ShortSlot{slots.sub(hasLabel ? slotSize : 0)}.isFree();
}

bool FatSlotDecoder::extendsName(const LongSlot& slot) const
{
    if (nameParts_.empty() || nameParts_.size() * unitsPerPart >= longestName ||
        slot.checksum() != nameChecksum_)
        return false;
    // Only the end of a name, which comes first, can be short.
    if (slot.isFirst() || slot.holdsEnd())
        return false;
    return !nameOrdinal_ || slot.isDeleted() || slot.ordinal() + 1 == *nameOrdinal_;
}

/// `.` and `..` are written with their folder, in front of all its names. Any other entry may have taken a
/// slot of a deleted name once that name's file was deleted, whatever times it keeps: a file that was moved
/// or copied in keeps its own, and a writer's clock may be hours behind.
bool FatSlotDecoder::startsDirectory(const ShortSlot& slot)
{
    return slot.isDot() || slot.isDotDot();
}

void FatSlotDecoder::addNamePart(const LongSlot& slot)
{
    if (!extendsName(slot)) {
        nameParts_.clear();
        // Deleting a name takes the mark of its end, but only that end has room to spare. A name that fills
        // its last slot looks just like what a later entry left of a longer one.
        nameHasEnd_ = slot.isFirst() || (slot.isDeleted() && slot.holdsEnd());
        isNameFirst_ = isNextFirst_;
    }
    nameParts_.push_back(slot.text());
    nameChecksum_ = slot.checksum();
    nameOrdinal_ = slot.isDeleted() ? std::nullopt : std::optional(slot.ordinal());
}

Text FatSlotDecoder::gatheredName() const
{
    Text name;
    for (const FatNamePart& part : nameParts_)
        name.insert(0, part);
    name.resize(std::min(name.size(), longestName));
    return name;
}

bool FatSlotDecoder::nameBelongsTo(const ShortSlot& slot, TextView name) const
{
    if (nameParts_.empty() || nameOrdinal_.value_or(1) != 1)
        return false;
    if (!slot.isDeleted())
        return nameOrdinal_ && slot.checksum(slot.bytes.u8(0)) == nameChecksum_;

    // The deleted mark took the first byte. Exactly one value gives the checksum, and it has to suit the
    // name.
    for (unsigned lost = 0; lost <= UINT8_MAX; ++lost) {
        const auto byte = static_cast<std::uint8_t>(lost);
        if (canBeginShortName(byte, name) && slot.checksum(byte) == nameChecksum_)
            return true;
    }
    return false;
}

/// Later entries take the slots of deleted ones from the first on, and those hold the end of a name. What is
/// left of a name that filled its last slot is whole where nothing can have stood in front of it, or where it
/// ends as its short name shows that the name did.
Text FatSlotDecoder::longNameFor(const ShortSlot& slot) const
{
    Text name = gatheredName();
    const bool isDeletedRun = !nameOrdinal_;
    const bool isWhole = nameHasEnd_ || (isDeletedRun && canEndShortName(slot.extension(), name) &&
                                         (isNameFirst_ || endsInExtension(slot.extension(), name)));
    return isWhole && nameBelongsTo(slot, name) ? name : Text();
}

FatFileEntry FatSlotDecoder::entryOf(const ShortSlot& slot) const
{
    FatFileEntry entry{
        {}, slot.firstCluster(width_), slot.created(), slot.accessed(), slot.written(), slot.attributes()};
    entry.name = longNameFor(slot);
    if (entry.name.empty())
        entry.name = slot.formatShortName();
    entry.isFolder = slot.isFolder();
    entry.isDeleted = slot.isDeleted();
    entry.size = slot.isFolder() ? 0 : slot.fileSize();
    return entry;
}

void FatSlotDecoder::decode(ByteView slots, bool isSuspect, std::vector<FatFileEntry>& entries)
{
    for (std::size_t offset = 0; slots.has(offset, slotSize); offset += slotSize) {
        const ShortSlot slot{slots.sub(offset, slotSize)};
        if (const LongSlot part{slot.bytes}; part.isLongSlot()) {
            addNamePart(part);
            isNextFirst_ = false;
            continue;
        }
        // The first free slot ends a directory. Damage can put one anywhere, so look on, but more warily.
        isPastEnd_ |= slot.isFree();
        const bool isEntry = !slot.isFree() && !slot.isLabel() && !slot.isDot() && !slot.isDotDot();
        if (isEntry && (!(isSuspect || isPastEnd_) || slot.isWellFormed()))
            entries.push_back(entryOf(slot));
        nameParts_.clear();
        isNextFirst_ = startsDirectory(slot);
    }
}

bool FatSlotDecoder::opens(const FatFileEntry& folder, ByteView slots) const
{
    const ShortSlot first{slots};
    if (!folder.isUncertain)
        return first.bytes.u8(0) == '.';
    return first.isDot() && first.firstCluster(width_) == folder.firstCluster;
}

bool FatSlotDecoder::continuesWith(ByteView slots) const
{
    FatSlotDecoder trial = *this;
    for (std::size_t offset = 0; slots.has(offset, slotSize); offset += slotSize) {
        const LongSlot part{slots.sub(offset, slotSize)};
        if (!part.isLongSlot()) {
            const ShortSlot slot{part.bytes};
            return slot.isWellFormed() && !slot.isDot() &&
                   (!trial.isInsideEntry() || trial.nameBelongsTo(slot, trial.gatheredName()));
        }
        const bool fits =
            trial.isInsideEntry() ? trial.extendsName(part) : part.isFirst() || part.isDeleted();
        if (!fits || !part.isWellFormed())
            return false;
        trial.addNamePart(part);
    }
    return trial.isInsideEntry();
}

} // namespace morvask
