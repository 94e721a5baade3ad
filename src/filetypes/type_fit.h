#pragma once

#include "base/byte_streams.h"
#include "base/sizes.h"
#include "base/text.h"
#include "filetypes/text_bytes.h"

#include <array>
#include <memory>
#include <optional>

namespace morvask {

/// What a file's own bytes say of the type that its name gives it.
enum class TypeFit {
    /// It begins as files of its type do, in several fixed bytes that neither text nor chance makes, and ends
    /// so where its type fixes that. Only this shows that no other file's bytes begin at its start.
    fitsStrongly,
    /// It begins as files of its type may, but so may text, or other bytes by chance: two fixed bytes, a sync
    /// word, any text.
    fitsWeakly,
    /// No file of its type begins or ends so: at least some of these bytes are another file's.
    doesNotFit,
    /// It is not of its type, but its start and end agree that it is one whole file of another: a file under
    /// a name that does not fit it, which tells nothing either way.
    anotherWholeFile,
    /// It is empty, or its name gives no type that every file of it begins in a known way.
    notChecked,
};

/// Where in a file that does not fit its type its bytes tell so.
enum class MisfitAt : std::uint8_t {
    /// It does not begin as files of its type do.
    start,
    /// Further in: text that holds a block of bytes that no text has, or a picture whose coded data breaks.
    middle,
    /// It begins so, but does not end so.
    end,
};

/// A file's fit, with the type that its name gives it.
struct TypeCheck {
    TypeFit fit = TypeFit::notChecked;
    /// In words that follow "its first bytes are not": "a JPEG's", "text". Empty where it is not checked.
    std::string_view typeName;
    MisfitAt misfitAt = MisfitAt::start;

    friend bool operator==(const TypeCheck&, const TypeCheck&) = default;
};

/// `typeFitOf` looks at no more of a file's start than this.
inline constexpr std::size_t typeHeadSize = 4 * KiB;
/// A ZIP archive's end record, with the longest comment, lies within this much of its end.
inline constexpr std::size_t typeTailSize = 65'557;

/// `head` holds the first bytes of a file of `size` bytes, and `tail` its last, each as many as the sizes
/// above allow. A shorter tail is not taken to show a file's end.
TypeCheck typeFitOf(TextView name, std::uint64_t size, ByteView head, ByteView tail);

/// Whether a name gives a type whose files are text from their first byte to their last: not a script,
/// which may carry what it installs behind it.
[[nodiscard]] bool isOnlyText(TextView name);

/// Whether bytes begin as a file of one of the types whose every file begins in several fixed bytes that
/// neither text nor chance makes, as the first cluster of a file does.
[[nodiscard]] bool beginsAsAFile(ByteView head);

/// Whether a name gives a type whose files are one picture, sound, film, font, translation catalogue or
/// compressed stream, and so hold no other file at the start of a unit of the space that a volume hands
/// out: not an archive that stores its members, a compound file laid out in sectors, a program laid out in
/// pages, nor a PDF or TIFF, which keep pictures whole wherever their streams begin. Another file's start
/// there is another file's.
[[nodiscard]] bool holdsNoFileAtAUnit(TextView name);

/// Of a file of this name and size, how long checking its checksums takes, in the bytes that a copy would
/// move in that time, by the format that its name gives; 0 where that carries none. Only the order in which
/// checks run may rest on it, as a name can lie.
[[nodiscard]] std::uint64_t checkingWorkOf(TextView name, std::uint64_t size);

/// Whether `bytes`, the start of one file, may lie inside, though not at the start of, another file, of the
/// type that its name `otherName` gives: they cannot where that type's files hold nothing of their kind, as
/// text is never a stretch of a compressed stream, binary bytes never one of text, the declaration that
/// begins a page or an XML document never one of a plain text, a source or a setting, and a KiB of text
/// without a tag hardly ever one of a web page. Anything that cannot
/// be told may. `otherHead` is the other file's first bytes as they stand now: one under a compressed file's
/// name that begins as text or as a tar, as a download that a browser unpacked does, may hold text; a PNG
/// whose image data begins before `notBefore`, the least offset at which the bytes may lie in it, holds none
/// there.
[[nodiscard]] bool mayLieInside(TextView otherName, ByteView otherHead, ByteView bytes,
                                std::uint64_t notBefore);

/// Whether a file of this name, whose first bytes are `head` as they stand now, holds no stretch of text a
/// unit long but, at most, within its first bytes, as a compressed stream does not: any unit of it that lay
/// in another file would show there bytes that no text has. As `mayLieInside` weighs it.
[[nodiscard]] bool holdsNoText(TextView name, ByteView head);

/// Whether a file of this name and `size`, whose first bytes are `head` as they stand now, would show bytes
/// that no text has within the first `shown` bytes of any unit of `unit` bytes that it wrote in another
/// file: a compressed stream would, as `holdsNoText` has it, and so would a PNG whose image data begins in
/// its first unit, or whose first unit another file took since. Not where its last unit holds so few of its
/// bytes that they may be only the fixed ones that end it, a few of which text has, as the end of a PNG or
/// an xz stream.
[[nodiscard]] bool showsInText(TextView name, ByteView head, std::uint64_t size, std::uint64_t unit,
                               std::uint64_t shown);

/// Whether a file of this name is a web page, a drawing or an XML document whose last bytes, `tail`, end as
/// one does, with a tag that closes an element, but whose first bytes, `head`, as they stand now, begin with
/// no tag, in text of a byte a character: as none of a Debian machine's 110,848 pages that end so does.
/// Another file took its first cluster.
[[nodiscard]] bool hasLostItsMarkupStart(TextView name, ByteView head, ByteView tail);

/// Hands a file on to another sink, and keeps its first and last bytes as they are written, holes as zeros,
/// so that its type can be checked without reading it again.
class TypeCheckingSink final : public FileSink {
public:
    /// Where `unit` is not 0, it watches the start of every unit of that many bytes but the first for the
    /// start of a file of a type that begins in several fixed bytes, as `beginsAsAFile` has it.
    explicit TypeCheckingSink(FileSink& output, std::uint64_t unit = 0)
        : output_(output)
        , unit_(unit)
    {
    }

    [[nodiscard]] std::error_code write(std::uint64_t offset, ByteView bytes) override;
    [[nodiscard]] std::error_code finish(std::uint64_t length, const FileTimeStructure& times) override;

    /// Of the file as it was finished; not checked before.
    TypeCheck typeFit(TextView name) const;
    /// As much of the file's start as is kept, as it was finished.
    ByteView head() const { return ByteView(head_).sub(0, length_.value_or(0)); }
    /// The length at which the file was finished; 0 before.
    std::uint64_t length() const { return length_.value_or(0); }
    /// Where the file as it was finished is text of a byte a character from its first byte to its last,
    /// with not one byte that text has no use for: the fewest bytes of it that one of its units of `unit`
    /// bytes holds, which are its last unit's where that holds fewer. Another file's bytes in any unit of it
    /// would have had to pass for text as far.
    std::optional<std::uint64_t> textInEveryUnit(std::uint64_t unit) const;
    /// Where the file as it was finished is text of a byte a character from its first byte to its last,
    /// under a name that gives a type of text, its last bytes, which `goesOnBehindItsEnd` weighs.
    std::optional<Bytes> endOfText(TextView name) const;
    /// Whether the file as it was finished is one whole HTML or XML document, as `isWholeMarkup` has it.
    bool isWholeDocument() const;
    /// Whether a unit that is watched, other than the first, begins as a file.
    bool hasAFileBegunInside() const { return hasAFileBegunInside_; }

private:
    /// As much of the file's end as is kept, as it was finished.
    Bytes tail() const;
    void keepHead(std::uint64_t offset, ByteView bytes);
    /// Moves the end of what has been written on, to zeros where nothing was.
    void extendTo(std::uint64_t end);
    void keepTail(std::uint64_t offset, ByteView bytes);
    void watchUnitStarts(std::uint64_t offset, ByteView bytes);
    std::uint64_t tailBegin() const { return end_ - std::min<std::uint64_t>(end_, typeTailSize); }

    FileSink& output_;
    std::uint64_t unit_ = 0;
    bool hasAFileBegunInside_ = false;
    ByteTextWatch textWatch_;
    std::array<std::uint8_t, typeHeadSize> head_{};
    /// A ring over the last bytes before `end_`: the byte at an offset lies at that offset modulo its size.
    std::unique_ptr<std::array<std::uint8_t, typeTailSize>> tail_;
    std::uint64_t end_ = 0;
    std::optional<std::uint64_t> length_;
};

} // namespace morvask
