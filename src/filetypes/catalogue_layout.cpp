#include "filetypes/catalogue_layout.h"

#include <algorithm>

namespace morvask {
namespace {

/// The header of a catalogue: its magic in the byte order of its numbers, then a revision, the number of
/// strings, and where the tables of the original strings and of their translations begin. Each entry of a
/// table is a length and an offset.
constexpr std::uint32_t magic = 0x950412DE;
constexpr std::uint64_t stringCountOffset = 8;
constexpr std::uint64_t originalsOffset = 12;
constexpr std::uint64_t translationsOffset = 16;
constexpr std::uint64_t headerSize = 28;
constexpr std::uint64_t entrySize = 8;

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
    std::uint32_t number(std::uint64_t offset) const
    {
        return isLittleEndian_ ? file_.le32(offset) : file_.be32(offset);
    }

    /// Where the strings that a table lists first fail to end in their zero, or the table first does not fit
    /// the file; the file's size where nothing fails.
    std::uint64_t firstBreakIn(std::uint64_t table, std::uint64_t count) const
    {
        const std::uint64_t size = file_.size();
        if (table > size || count > (size - table) / entrySize)
            return std::min(table, size);
        std::uint64_t firstBreak = size;
        for (std::uint64_t index = 0; index < count; ++index) {
            const std::uint64_t entry = table + (index * entrySize);
            const std::uint64_t length = number(entry);
            const std::uint64_t offset = number(entry + 4);
            // An entry that points outside the file is itself not the catalogue's; one that points inside
            // it, at a string that does not end in its zero, is, and the string is not. Nor is one that
            // begins with a zero: gettext writes no empty string but the header's original, and no
            // translation whose first form is empty, as none of the 3,150,878 strings of a Debian machine's
            // catalogues does. A stretch of zeros where strings lie is none of theirs.
            if (offset >= size || length >= size - offset)
                firstBreak = std::min(firstBreak, entry);
            else if (file_.u8(offset + length) != 0 || (length != 0 && file_.u8(offset) == 0))
                firstBreak = std::min(firstBreak, offset);
        }
        return firstBreak;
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
    const std::uint64_t firstBreak =
        std::min(catalogue.firstBreakIn(catalogue.number(originalsOffset), count),
                 catalogue.firstBreakIn(catalogue.number(translationsOffset), count));
    return LayoutHeld{firstBreak, firstBreak == file.size()};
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
