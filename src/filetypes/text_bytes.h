#pragma once

#include "base/byte_view.h"

#include <cstddef>
#include <cstdint>

namespace morvask {

/// Whether bytes can be text in any of the encodings that people's files use: ASCII, UTF-8 and the 8-bit code
/// pages, ISO-2022 with its shifts, UTF-16 and UTF-32 of either byte order, with or without a byte-order
/// mark. `offset` is where the bytes lie in their file, which fixes where the units of UTF-16 and UTF-32
/// begin. With `isCut`, the file goes on behind them, so that their last unit or character may be cut.
[[nodiscard]] bool isText(ByteView bytes, std::uint64_t offset = 0, bool isCut = false);

/// Whether bytes can be text of a byte a character: ASCII, UTF-8 or one of the 8-bit code pages.
[[nodiscard]] bool isByteText(ByteView bytes);

/// Whether a file's first bytes are the start of text, as above. Units of more than a byte without a
/// byte-order mark count only where at least half of their characters are of the Latin alphabets: a table of
/// strings with zeros between them reads as UTF-16 of other scripts.
[[nodiscard]] bool isTextStart(ByteView head, bool isCut);

/// Whether bytes are text, as above, nearly all of whose characters are ASCII's: so much of it is never made
/// by chance, nor by a compressed stream, however much it repeats itself.
[[nodiscard]] bool isMostlyAsciiText(ByteView bytes, std::uint64_t offset = 0, bool isCut = false);

/// Whether bytes are text in UTF-8 from their first byte on, each of their characters whole but, with
/// `isCut`, the last: a stretch of that length whose many characters beyond ASCII all hold together is made
/// neither by chance nor by a compressed stream.
[[nodiscard]] bool isUtf8Text(ByteView bytes, bool isCut);

/// Fewer bytes than this may be text by chance, or a compressed stream of something that repeats itself
/// over and over: a stream that packs a table of near-identical records may, for 128 bytes.
inline constexpr std::size_t leastTellingText = 256;
/// Whether bytes are so much text that neither chance nor a compressed stream makes it: at least
/// `leastTellingText` of them, mostly of ASCII or in UTF-8 throughout, the last character maybe cut. `offset`
/// as for `isText`.
[[nodiscard]] bool isTellingText(ByteView bytes, std::uint64_t offset = 0);

/// Whether bytes begin with a declaration that only a document's first bytes hold. Of the 63,363 text files
/// and sources of a Debian machine, 215 hold an XML declaration and 824 a document type behind their start,
/// and only five, copies of Python's tests of its XML parsers, one at the start of a block of 512 bytes.
[[nodiscard]] bool beginsAsADocument(ByteView bytes);

/// Whether a cluster's first bytes, in text of a byte a character, begin as a text file's do, behind a
/// byte-order mark: with a script's interpreter, a comment of a script or of C, a Python docstring or
/// import, a title that a line of `=` or `-` underlines, a machine-readable copyright file's format, or a
/// document's declaration or tag. Of the 64,237 text files, sources and pages of a Debian machine, 90 in 100
/// begin so; of the clusters of 512 bytes or of 4 KiB inside them, 26 in 10,000.
[[nodiscard]] bool beginsAsAText(ByteView head);
/// Whether a cluster ends a text as its writer left the text's last cluster: text of a byte a character,
/// then zeros up to the cluster's end, which no text's own bytes hold.
[[nodiscard]] bool endsATextInSlack(ByteView cluster);

/// Whether text of a byte a character begins, behind a byte-order mark and spaces, with a tag.
[[nodiscard]] bool beginsWithATag(ByteView head);
/// Whether text of a byte a character ends, but for spaces, with a tag that closes an element, as a whole
/// document of markup does.
[[nodiscard]] bool endsWithAClosingTag(ByteView tail);

/// Whether a file's first bytes, in text of a byte a character that begins with no tag other than one that
/// closes an element, are from inside a web page, an SVG picture or an XML document: their first line holds
/// a tag that closes an element, or, `byTheirMarks`, their first KiB ten such tags and references to
/// characters. Of a Debian machine's 83,363 texts, sources and configuration files of types that hold no
/// markup, only 22 Python sources with a page's template near their start begin so; of the KiBs of its
/// pages, pictures and documents, 64 to 80 in 100 do, and about 57 by their first line alone.
[[nodiscard]] bool beginsInsideMarkup(ByteView head, bool byTheirMarks = true);

/// Whether a file's first bytes are the start of an HTML or XML document, in text of one encoding, as
/// `isWholeMarkup` has it.
[[nodiscard]] bool beginsAsMarkup(ByteView head, std::uint64_t size);

/// Whether `bytes`, text of a byte a character, hold the tag that closes the root element of the HTML or XML
/// document whose first bytes are `head`: the one in which that document ends.
[[nodiscard]] bool closesTheRootOf(ByteView head, ByteView bytes);

/// Whether a file's first bytes and its last are an HTML or XML document, in text of one encoding: they begin
/// with its first tag and end with the tag that closes its root element. Text that lacks such a start and
/// end may be the start of any other document, cut where one of its lines ends with a tag. In units of more
/// than a byte, only with a byte-order mark or mostly of ASCII.
[[nodiscard]] bool isWholeMarkup(ByteView head, ByteView tail, std::uint64_t size);

/// Whether a file's first bytes, in text of a byte a character, may begin a C or C++ source: behind blanks,
/// with a comment or a directive, as all but 11 of a Debian machine's 12,519 sources and headers do, or with
/// nothing more. Of the clusters of its texts, sources and pages, 13 in 1,000 begin so.
[[nodiscard]] bool mayBeginACSource(ByteView head);

/// Whether a file's first bytes, in text of a byte a character, open a C or C++ header's include guard:
/// behind comments, `#ifndef` and `#define` of one name, as 9,527 of a Debian machine's 12,022 headers do,
/// 156 of them inside conditionals that open around the whole header first, such as Python's
/// `#ifndef Py_LIMITED_API`.
[[nodiscard]] bool beginsAsGuardedHeader(ByteView head);
/// Whether a text's last bytes may close such a guard: its last line, but for comments, is an `#endif`, as on
/// all but 17 of those headers.
[[nodiscard]] bool endsAsGuardedHeader(ByteView tail);
/// Whether a whole text, a header's, closes its guard at its end: the conditional directives that it opens
/// close again, but for comments, only with its last line, as on all but 11 of the 9,510 of those headers
/// that end with an `#endif`. One cut short on an `#endif` in its middle closes another: of 600 such cuts of
/// those headers, 3 close.
[[nodiscard]] bool closesItsGuardAtItsEnd(ByteView text);

/// Whether text of a byte a character, whose first bytes are `head` and whose last `end`, stops inside a
/// line that `behind`, the bytes that follow its end in the cluster that holds it, carries on as text: as
/// another file's bytes do that were written across its end. A text's own last line ends with a line break,
/// or at least with a mark that ends a sentence, a comment or a statement, or of markup a tag, as all but 7
/// in 1,000 of a Debian machine's 40,304 text files and sources do.
[[nodiscard]] bool goesOnBehindItsEnd(ByteView head, ByteView end, ByteView behind);
/// So many of a text's last bytes tell how it ends: a comment's end takes two.
inline constexpr std::size_t bytesEndingText = 2;
/// Fewer bytes behind a text's end than this may be text by chance, where an older file left them.
inline constexpr std::size_t bytesTellingTextGoesOn = 16;

/// Watches a file of text of a byte a character, as its bytes stream past in order, for a block that such
/// text never holds: one in which more than a few bytes are controls that text has no use for, as in any
/// stretch of a compressed stream, a picture or a program, or that holds a zero, as the strings of a table
/// do, or that begins as an XML document or a web page, other than the first. People's text files hold a
/// stray control here and there, never so many together, and no zero; and the start of a document at the
/// start of a block only where another file's first cluster lies.
class ByteTextWatch {
public:
    /// The bytes from `offset` on. What lies between the bytes fed before and `offset` counts as zeros;
    /// bytes fed again are not counted again.
    void feed(std::uint64_t offset, ByteView bytes);
    /// The file ends here: what lies between the bytes fed and its end counts as zeros.
    void finish(std::uint64_t length);

    /// Whether such a block has been seen.
    bool hasForeignBlock() const { return hasForeignBlock_; }
    /// Whether any byte that text has no use for has been seen, up to the first such block.
    bool hasStray() const { return hasStray_; }
    /// Where the first such block begins; the bytes fed so far where none has been seen.
    std::uint64_t textEnd() const;

private:
    /// Counts a block's strays; `isForeign` where it shows otherwise that it is no part of the text.
    void count(std::uint64_t offset, std::size_t strays, bool isForeign);

    std::uint64_t end_ = 0;
    std::uint64_t block_ = 0;
    std::size_t strays_ = 0;
    bool hasForeignBlock_ = false;
    bool hasStray_ = false;
    std::uint64_t firstForeignBlock_ = 0;
};

} // namespace morvask
