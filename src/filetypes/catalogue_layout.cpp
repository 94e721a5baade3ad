#include "filetypes/catalogue_layout.h"

#include <algorithm>
#include <vector>

namespace morvask {
namespace {

/// The header of a catalogue: its magic in the byte order of its numbers, then a revision, the number of
/// strings, and where the tables of the original strings and of their translations begin. Each entry of a
/// table is a length and an offset.
constexpr std::uint32_t magic = 0x950412DE;
constexpr std::uint64_t revisionOffset = 4;
constexpr std::uint64_t stringCountOffset = 8;
constexpr std::uint64_t originalsOffset = 12;
constexpr std::uint64_t translationsOffset = 16;
constexpr std::uint64_t hashSlotsOffset = 20;
constexpr std::uint64_t hashTableOffset = 24;
constexpr std::uint64_t headerSize = 28;
constexpr std::uint64_t entrySize = 8;
constexpr std::uint64_t slotSize = 4;
/// An original string with plural forms holds its singular and its plural, with a zero between; its
/// translation holds one form after another, and no language has more than this many.
constexpr std::uint64_t mostPluralForms = 6;

/// The hash by which a catalogue's hash table finds an original string: its bytes up to its first zero,
/// four bits apart, with the top four folded back in.
std::uint32_t stringHash(ByteView string)
{
    std::uint32_t hash = 0;
    for (const std::uint8_t byte : string) {
        if (byte == 0)
            break;
        hash = (hash << 4) + byte;
        if (const std::uint32_t top = hash & 0xF0000000U; top != 0)
            hash ^= (top >> 24) ^ top;
    }
    return hash;
}

/// How closely each unit of a catalogue is checked. A header, a table or a hash table is checked throughout.
/// Elsewhere random bytes in a unit's place pass its checks no more often than a CRC-32's: a zero where a
/// string ends is one byte's worth, and a byte of a string that may hold no zero a 177th of that, as one of
/// 256 values is barred. And a catalogue of the same program in another language holds the same original
/// strings in the same places, but its translations end elsewhere, each where the lengths of all in front
/// of it put it: a unit that holds bytes of either kind holds the end of one of that kind.
class Witnesses {
public:
    Witnesses(std::uint64_t size, std::uint64_t unit)
        : unit_(unit)
        , units_(static_cast<std::size_t>((size + unit - 1) / unit))
    {
    }

    void markStructure(std::uint64_t begin, std::uint64_t length)
    {
        forEachUnit(begin, length, [](Unit& unit, std::uint64_t /*bytes*/) { unit.isStructure = true; });
    }
    /// Of the original strings, or of the translations.
    void markString(std::uint64_t offset, std::uint64_t length, bool isTranslation)
    {
        forEachUnit(offset, length + 1, [isTranslation](Unit& unit, std::uint64_t /*bytes*/) {
            (isTranslation ? unit.holdsTranslation : unit.holdsOriginal) = true;
        });
        forEachUnit(offset + length, 1, [isTranslation](Unit& unit, std::uint64_t /*bytes*/) {
            ++unit.stringEnds;
            (isTranslation ? unit.endsTranslation : unit.endsOriginal) = true;
        });
    }
    void markNoZeros(std::uint64_t begin, std::uint64_t length)
    {
        forEachUnit(begin, length, [](Unit& unit, std::uint64_t bytes) { unit.bytesWithoutZero += bytes; });
    }

    bool isEachCheckedWell() const
    {
        constexpr std::uint64_t bitsWanted = 32;
        constexpr std::uint64_t bytesPerBit = 177;
        constexpr std::uint64_t bitsPerEnd = 8;
        return std::ranges::all_of(units_, [](const Unit& unit) {
            const bool isWorthEnough = (unit.stringEnds * bitsPerEnd * bytesPerBit) + unit.bytesWithoutZero >=
                                       bitsWanted * bytesPerBit;
            const bool isEachKindEnded = (unit.endsOriginal || !unit.holdsOriginal) &&
                                         (unit.endsTranslation || !unit.holdsTranslation);
            return unit.isStructure || (isWorthEnough && isEachKindEnded);
        });
    }

private:
    struct Unit {
        bool isStructure = false;
        bool holdsOriginal = false;
        bool holdsTranslation = false;
        bool endsOriginal = false;
        bool endsTranslation = false;
        std::uint64_t stringEnds = 0;
        std::uint64_t bytesWithoutZero = 0;
    };

    template <class Mark>
    void forEachUnit(std::uint64_t begin, std::uint64_t length, Mark mark)
    {
        for (std::uint64_t index = begin / unit_; length != 0 && index <= (begin + length - 1) / unit_;
             ++index) {
            const std::uint64_t from = std::max(begin, index * unit_);
            const std::uint64_t to = std::min(begin + length, (index + 1) * unit_);
            mark(units_[static_cast<std::size_t>(index)], to - from);
        }
    }

    std::uint64_t unit_;
    std::vector<Unit> units_;
};

class Catalogue {
public:
    explicit Catalogue(ByteView file)
        : file_(file)
        , isLittleEndian_(file.le32(0) == magic)
    {
    }

    bool isCatalogue() const
    {
        return file_.size() >= headerSize && (isLittleEndian_ || file_.be32(0) == magic);
    }
    std::uint32_t number(std::uint64_t offset) const { return numberIn(file_, offset); }
    /// A number of other bytes, laid out as the catalogue's are.
    std::uint32_t numberIn(ByteView bytes, std::uint64_t offset) const
    {
        return isLittleEndian_ ? bytes.le32(offset) : bytes.be32(offset);
    }

    /// Where the strings that a table lists first fail to end in their zero, or the table first does not fit
    /// the file; the file's size where nothing fails.
    std::uint64_t firstBreakIn(std::uint64_t table, std::uint64_t count) const
    {
        const std::uint64_t size = file_.size();
        // A table that does not fit breaks where it begins, or, where it would begin behind the file's end,
        // in the header that puts it there.
        if (table > size || count > (size - table) / entrySize)
            return table < size ? table : 0;
        std::uint64_t firstBreak = size;
        for (std::uint64_t index = 0; index < count; ++index) {
            const std::uint64_t entry = table + (index * entrySize);
            const std::uint64_t length = number(entry);
            const std::uint64_t offset = number(entry + 4);
            // An entry that points outside the file, or into its header, is itself not the catalogue's, as
            // one of zeros does; one that points elsewhere inside it, at a string that does not end in its
            // zero, is, and the string is not. Nor is one that
            // begins with a zero: gettext writes no empty string but the header's original, and no
            // translation whose first form is empty, as none of the 3,150,878 strings of a Debian machine's
            // catalogues does. A stretch of zeros where strings lie is none of theirs.
            if (offset < headerSize || offset >= size || length >= size - offset)
                firstBreak = std::min(firstBreak, entry);
            else if (file_.u8(offset + length) != 0 || (length != 0 && file_.u8(offset) == 0))
                firstBreak = std::min(firstBreak, offset);
        }
        return firstBreak;
    }

    /// Where the strings that a table lists end, behind the zero of the one that lies furthest; only of a
    /// table whose strings all end inside the file.
    std::uint64_t stringsEndIn(std::uint64_t table, std::uint64_t count) const
    {
        std::uint64_t end = 0;
        for (std::uint64_t index = 0; index < count; ++index) {
            const String string = stringAt(table, index);
            end = std::max(end, string.offset + string.length + 1);
        }
        return end;
    }

    struct String {
        std::uint64_t offset;
        std::uint64_t length;
    };

    String stringAt(std::uint64_t table, std::uint64_t index) const
    {
        const std::uint64_t entry = table + (index * entrySize);
        return {number(entry + 4), number(entry)};
    }

    std::uint64_t zerosIn(String string) const
    {
        return static_cast<std::uint64_t>(std::ranges::count(file_.sub(string.offset, string.length), 0));
    }

    /// Whether the hash table finds each of the original strings that a table lists at its own index, and
    /// holds nothing else. For a whole catalogue.
    bool isHashTableWhole(std::uint64_t table, std::uint64_t count) const
    {
        const std::uint64_t slots = number(hashSlotsOffset);
        const std::uint64_t at = number(hashTableOffset);
        if (slots < 3 || count > slots || !file_.has(at, slots * slotSize))
            return false;
        std::uint64_t used = 0;
        for (std::uint64_t slot = 0; slot < slots; ++slot)
            used += number(at + (slot * slotSize)) != 0 ? 1 : 0;
        if (used != count)
            return false;
        // Each string is found in a few steps in a table of this one's fill; a forged one is not walked long.
        constexpr std::uint64_t stepsPerString = 64;
        std::uint64_t stepsLeft = (count * stepsPerString) + slots;
        for (std::uint64_t index = 0; index < count; ++index) {
            const String original = stringAt(table, index);
            const std::uint32_t hash = stringHash(file_.sub(original.offset, original.length));
            const std::uint64_t step = 1 + (hash % (slots - 2));
            for (std::uint64_t slot = hash % slots;; slot = (slot + step) % slots) {
                const std::uint32_t held = number(at + (slot * slotSize));
                if (held == index + 1)
                    break;
                if (held == 0 || stepsLeft-- == 0)
                    return false;
            }
        }
        return true;
    }

    /// The longest of the strings that a table lists.
    std::uint64_t longestIn(std::uint64_t table, std::uint64_t count) const
    {
        std::uint64_t longest = 0;
        for (std::uint64_t index = 0; index < count; ++index)
            longest = std::max<std::uint64_t>(longest, number(table + (index * entrySize)));
        return longest;
    }

private:
    ByteView file_;
    bool isLittleEndian_;
};

/// Where a catalogue's header and tables end: its strings lie behind.
std::uint64_t tablesEndOf(const Catalogue& catalogue)
{
    const std::uint64_t count = catalogue.number(stringCountOffset);
    const std::uint64_t slots = catalogue.number(hashSlotsOffset);
    return std::max({headerSize, catalogue.number(originalsOffset) + (count * entrySize),
                     catalogue.number(translationsOffset) + (count * entrySize),
                     slots != 0 ? catalogue.number(hashTableOffset) + (slots * slotSize) : 0});
}

/// Whether a catalogue whose layout holds whole proves itself, as `checkCatalogue` tells.
bool provesItselfWhole(ByteView file, std::uint64_t unit)
{
    // A smaller unit holds too few strings' ends to tell this catalogue from another language's of the same
    // program, whose original strings lie where this one's do.
    constexpr std::uint64_t smallestUnit = 1024;
    if (unit < smallestUnit)
        return false;
    const Catalogue catalogue(file);
    const std::uint64_t count = catalogue.number(stringCountOffset);
    const std::uint64_t originals = catalogue.number(originalsOffset);
    const std::uint64_t translations = catalogue.number(translationsOffset);
    Witnesses witnesses(file.size(), unit);
    witnesses.markStructure(0, headerSize);
    witnesses.markStructure(originals, count * entrySize);
    witnesses.markStructure(translations, count * entrySize);
    std::vector<Catalogue::String> strings;
    strings.reserve(static_cast<std::size_t>(2 * count));
    for (std::uint64_t index = 0; index < count; ++index) {
        const Catalogue::String original = catalogue.stringAt(originals, index);
        const Catalogue::String translation = catalogue.stringAt(translations, index);
        // Another file's bytes have zeros elsewhere, or none where a string ends.
        const std::uint64_t formsBesideTheFirst = catalogue.zerosIn(original);
        if (formsBesideTheFirst > 1 ||
            catalogue.zerosIn(translation) > (formsBesideTheFirst == 0 ? 0 : mostPluralForms - 1))
            return false;
        witnesses.markString(original.offset, original.length, false);
        witnesses.markString(translation.offset, translation.length, true);
        if (formsBesideTheFirst == 0) {
            witnesses.markNoZeros(original.offset, original.length);
            witnesses.markNoZeros(translation.offset, translation.length);
        }
        strings.push_back(original);
        strings.push_back(translation);
    }
    // The strings lie one behind another, each behind the zero of the one in front. Entries of another
    // catalogue's tables, or of this one's from another place, would point at the same string twice, or
    // between two.
    std::ranges::sort(strings, {}, &Catalogue::String::offset);
    for (std::size_t index = 1; index < strings.size(); ++index) {
        if (strings[index].offset != strings[index - 1].offset + strings[index - 1].length + 1)
            return false;
    }
    // Nor do any bytes lie outside what is checked: a unit that other bytes of it check well would hide them.
    const std::uint64_t slots = catalogue.number(hashSlotsOffset);
    const std::uint64_t hashTable = catalogue.number(hashTableOffset);
    if (slots != 0 && !catalogue.isHashTableWhole(originals, count))
        return false;
    witnesses.markStructure(hashTable, slots * slotSize);
    const std::uint64_t tablesEnd = tablesEndOf(catalogue);
    const bool isCovered =
        strings.empty() || (strings.front().offset == tablesEnd &&
                            strings.back().offset + strings.back().length + 1 == file.size());
    return isCovered && witnesses.isEachCheckedWell();
}

/// A unit of a catalogue's bytes, at `offset`, weighed by what its first bytes, `known`, tell of it.
struct UnitInCatalogue {
    const Catalogue& catalogue;
    ByteView known;
    std::uint64_t size;
    std::uint64_t offset;
    ByteView bytes;

    /// Whether the entries of the table at `table` that the known bytes and the unit hold may be the
    /// catalogue's, and the strings that they list begin and end as strings do in the unit.
    bool mayHoldTable(std::uint64_t table) const
    {
        const std::uint64_t count = catalogue.number(stringCountOffset);
        const std::uint64_t tablesEnd = tablesEndOf(catalogue);
        // Only the entries that lie in the known bytes or in the unit are read.
        const std::uint64_t inKnown = known.size() > table ? (known.size() - table) / entrySize : 0;
        const std::uint64_t inUnit = std::min(count, offset > table ? (offset - table) / entrySize : 0);
        std::optional<Catalogue::String> before;
        // Where the known entries do not lie one behind another, no tool that writes catalogues wrote it.
        bool isInSequence = true;
        for (std::uint64_t index = 0; index < count; ++index) {
            if (index >= inKnown && index < inUnit) {
                index = inUnit - 1;
                before.reset();
                continue;
            }
            const std::optional<Catalogue::String> string = entryAt(table + (index * entrySize));
            if (!string && table + (index * entrySize) >= offset + bytes.size())
                break;
            // The tools that write catalogues lay each table's strings out one behind another, behind the
            // tables, as on every one of a Debian machine's 3,561 catalogues of more than one string.
            const bool followsBefore =
                !string || !before || string->offset == before->offset + before->length + 1;
            if (index < inKnown)
                isInSequence = isInSequence && followsBefore;
            else if (string && (string->offset < tablesEnd || string->offset >= size ||
                                string->length >= size - string->offset || (isInSequence && !followsBefore)))
                return false;
            if (string && !endsAsString(*string))
                return false;
            before = string;
        }
        return true;
    }

    /// An entry as the known bytes hold it, or else as the unit does, where either holds it whole.
    std::optional<Catalogue::String> entryAt(std::uint64_t place) const
    {
        if (place + entrySize <= known.size())
            return catalogue.stringAt(place, 0);
        if (place < offset || place + entrySize > offset + bytes.size())
            return std::nullopt;
        const std::uint64_t at = place - offset;
        return Catalogue::String{catalogue.numberIn(bytes, at + 4), catalogue.numberIn(bytes, at)};
    }

    /// Whether the unit holds the zero that ends a string, where that lies in it, and something else at its
    /// first byte.
    bool endsAsString(Catalogue::String string) const
    {
        const std::uint64_t end = offset + bytes.size();
        const std::uint64_t zero = string.offset + string.length;
        if (zero >= offset && zero < end && bytes.u8(zero - offset) != 0)
            return false;
        return string.length == 0 || string.offset < offset || string.offset >= end ||
               bytes.u8(string.offset - offset) != 0;
    }
};

} // namespace

bool beginsAsCatalogue(ByteView start)
{
    return start.size() >= sizeof(magic) && (start.le32(0) == magic || start.be32(0) == magic);
}

std::optional<LayoutHeld> catalogueLayoutOf(ByteView file)
{
    const Catalogue catalogue(file);
    if (!catalogue.isCatalogue())
        return std::nullopt;
    const std::uint64_t count = catalogue.number(stringCountOffset);
    const std::uint64_t originals = catalogue.number(originalsOffset);
    const std::uint64_t translations = catalogue.number(translationsOffset);
    std::uint64_t firstBreak =
        std::min(catalogue.firstBreakIn(originals, count), catalogue.firstBreakIn(translations, count));
    // A catalogue of the first revision, which holds no strings of forms that the system fixes behind the
    // others, ends with the zero of its last string, as all 3,049 of a Debian machine's do: what lies behind
    // that is another file's.
    if (firstBreak == file.size() && count != 0 && catalogue.number(revisionOffset) == 0)
        firstBreak =
            std::max(catalogue.stringsEndIn(originals, count), catalogue.stringsEndIn(translations, count));
    return LayoutHeld{firstBreak, firstBreak == file.size()};
}

CatalogueCheck checkCatalogue(ByteView file, std::uint64_t unit)
{
    CatalogueCheck check{catalogueLayoutOf(file)};
    check.provesItself = check.layout && check.layout->isWhole && provesItselfWhole(file, unit);
    return check;
}

std::optional<std::uint64_t> catalogueTablesSize(ByteView start)
{
    const Catalogue catalogue(start);
    return catalogue.isCatalogue() ? std::optional(tablesEndOf(catalogue)) : std::nullopt;
}

bool mayLieInCatalogue(ByteView known, std::uint64_t size, std::uint64_t offset, ByteView bytes)
{
    const Catalogue catalogue(known);
    if (!catalogue.isCatalogue() || known.size() < headerSize)
        return true;
    const std::uint64_t end = offset + bytes.size();
    for (std::uint64_t at = offset; at < std::min<std::uint64_t>(end, known.size()); ++at) {
        if (bytes.u8(at - offset) != known.u8(at))
            return false;
    }
    const UnitInCatalogue unit{catalogue, known, size, offset, bytes};
    return unit.mayHoldTable(catalogue.number(originalsOffset)) &&
           unit.mayHoldTable(catalogue.number(translationsOffset));
}

std::optional<std::uint64_t> longestStretchWithoutZero(ByteView file)
{
    const std::optional<LayoutHeld> layout = catalogueLayoutOf(file);
    if (!layout || !layout->isWhole)
        return std::nullopt;
    const Catalogue catalogue(file);
    const std::uint64_t count = catalogue.number(stringCountOffset);
    std::uint64_t longest = std::max(catalogue.longestIn(catalogue.number(originalsOffset), count),
                                     catalogue.longestIn(catalogue.number(translationsOffset), count));
    std::uint64_t stretch = 0;
    for (const std::uint8_t byte : file) {
        stretch = byte == 0 ? 0 : stretch + 1;
        longest = std::max(longest, stretch);
    }
    return longest;
}

} // namespace morvask
