#include "filetypes/text_bytes.h"

#include "base/sizes.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace morvask {
namespace {

/// The ways in which text's characters are laid out in bytes, as far as a check of them needs to tell.
enum class TextForm { bytes, utf16Le, utf16Be, utf32Le, utf32Be };

constexpr std::array textForms{TextForm::bytes, TextForm::utf16Le, TextForm::utf16Be, TextForm::utf32Le,
                               TextForm::utf32Be};

/// Of the control characters, text holds those that lay it out; the shifts of ISO-2022 and the escapes of
/// terminals; and the mark with which DOS ended a text file.
constexpr bool isTextCharacter(char32_t character)
{
    constexpr char32_t firstPrintable = 0x20;
    constexpr char32_t deleteCharacter = 0x7F;
    constexpr std::u32string_view controls = U"\t\n\v\f\r\x0E\x0F\x1A\x1B";
    if (character < firstPrintable)
        return controls.find(character) != std::u32string_view::npos;
    return character != deleteCharacter;
}

/// Of each byte, whether text of a byte a character holds it: the watch over a file's stream asks this of
/// every byte that it saves.
constexpr std::array<bool, UINT8_MAX + 1> textBytes = [] {
    std::array<bool, UINT8_MAX + 1> table{};
    for (std::size_t byte = 0; byte < table.size(); ++byte)
        table[byte] = isTextCharacter(static_cast<char32_t>(byte));
    return table;
}();

/// The characters of a stretch of text, and how many of them are of the first code points.
struct Characters {
    std::size_t count = 0;
    std::size_t ascii = 0;
    /// Those of the first 256 code points, where the Latin alphabets of Western Europe lie.
    std::size_t latin = 0;

    void add(char32_t character)
    {
        constexpr char32_t firstBeyondAscii = 0x80;
        constexpr char32_t firstBeyondLatin = 0x100;
        ++count;
        ascii += character < firstBeyondAscii ? 1 : 0;
        latin += character < firstBeyondLatin ? 1 : 0;
    }
};

std::optional<Characters> byteText(ByteView bytes)
{
    Characters characters;
    for (const std::uint8_t byte : bytes) {
        if (!textBytes[byte])
            return std::nullopt;
        characters.add(byte);
    }
    return characters;
}

constexpr char32_t firstSurrogate = 0xD800;
constexpr char32_t firstLowSurrogate = 0xDC00;
constexpr char32_t lastSurrogate = 0xDFFF;
constexpr char32_t lastCodePoint = 0x10FFFF;

bool isNonCharacter(char32_t unit)
{
    constexpr char32_t byteOrderMarkReversed = 0xFFFE;
    constexpr char32_t lastUnit = 0xFFFF;
    return unit == byteOrderMarkReversed || unit == lastUnit;
}

char32_t unitAt(ByteView bytes, std::size_t at, TextForm form)
{
    switch (form) {
    case TextForm::utf16Le: return bytes.le16(at);
    case TextForm::utf16Be: return bytes.be16(at);
    case TextForm::utf32Le: return bytes.le32(at);
    case TextForm::utf32Be: return bytes.be32(at);
    case TextForm::bytes: break;
    }
    return bytes.u8(at);
}

/// How many bytes a unit of the form takes.
std::size_t widthOf(TextForm form)
{
    switch (form) {
    case TextForm::bytes: return 1;
    case TextForm::utf16Le:
    case TextForm::utf16Be: return 2;
    case TextForm::utf32Le:
    case TextForm::utf32Be: break;
    }
    return 4;
}

/// Where the first whole unit of `width` bytes begins in bytes that begin at `offset` of a file.
std::size_t firstWholeUnit(std::uint64_t offset, std::size_t width)
{
    return (width - (offset % width)) % width;
}

enum class Unit { character, firstHalf, secondHalf, none };

/// What a unit is: a character of text, half of a pair of surrogates, or nothing that text holds.
Unit unitOf(char32_t unit, bool isWide)
{
    const bool isSurrogate = unit >= firstSurrogate && unit <= lastSurrogate;
    if (isWide && (isSurrogate || unit > lastCodePoint))
        return Unit::none;
    if (isSurrogate)
        return unit < firstLowSurrogate ? Unit::firstHalf : Unit::secondHalf;
    return isTextCharacter(unit) && !isNonCharacter(unit) ? Unit::character : Unit::none;
}

/// Units of two or four bytes, the first of which begins at the first multiple of their width from `offset`
/// on.
std::optional<Characters> unitText(ByteView bytes, std::uint64_t offset, bool isCut, TextForm form)
{
    const bool isWide = form == TextForm::utf32Le || form == TextForm::utf32Be;
    const std::size_t width = widthOf(form);
    const std::size_t first = firstWholeUnit(offset, width);
    if (first > bytes.size())
        return std::nullopt;
    const std::size_t whole = first + ((bytes.size() - first) / width * width);
    if (whole != bytes.size() && !isCut)
        return std::nullopt;
    // Bytes from within a file may begin behind the first half of a pair of surrogates, and a cut one end
    // before its second.
    bool isPairOpen = false;
    bool mayBeSecondHalf = offset + first != 0;
    Characters characters;
    for (std::size_t at = first; at < whole; at += width) {
        const char32_t unit = unitAt(bytes, at, form);
        const Unit kind = unitOf(unit, isWide);
        const bool fits =
            kind == Unit::secondHalf ? isPairOpen || mayBeSecondHalf : kind != Unit::none && !isPairOpen;
        if (!fits)
            return std::nullopt;
        isPairOpen = kind == Unit::firstHalf;
        mayBeSecondHalf = false;
        if (kind != Unit::firstHalf)
            characters.add(unit);
    }
    if (isPairOpen && !isCut)
        return std::nullopt;
    return characters;
}

constexpr char32_t byteOrderMark = 0xFEFF;

bool isMostlyAscii(const Characters& characters)
{
    // Of twenty characters, one may be of another script.
    constexpr std::size_t share = 20;
    return characters.count != 0 && characters.ascii * share >= characters.count * (share - 1);
}

/// Binary records with a zero here and there, such as a table of strings, read as units of other scripts.
/// Text in units of more than a byte tells itself at its start by its byte-order mark, or by holding as
/// many characters of the Latin alphabets as of others.
bool isLikelyStart(TextForm form, ByteView head, const Characters& characters)
{
    return form == TextForm::bytes || unitAt(head, 0, form) == byteOrderMark ||
           characters.latin * 2 >= characters.count;
}

std::optional<Characters> textIn(TextForm form, ByteView bytes, std::uint64_t offset, bool isCut)
{
    return form == TextForm::bytes ? byteText(bytes) : unitText(bytes, offset, isCut, form);
}

/// The units of `bytes` in `form`, from the first whole one on, each as the character it holds, but for the
/// halves of a pair of surrogates, which stand apart: markup is spelled in ASCII.
std::u32string unitsOf(TextForm form, ByteView bytes, std::uint64_t offset)
{
    const std::size_t width = widthOf(form);
    std::u32string units;
    for (std::size_t at = firstWholeUnit(offset, width); at + width <= bytes.size(); at += width)
        units.push_back(unitAt(bytes, at, form));
    return units;
}

bool isSpace(char32_t character)
{
    return character == U' ' || character == U'\t' || character == U'\n' || character == U'\r' ||
           character == U'\f' || character == byteOrderMark;
}

char32_t lowered(char32_t character)
{
    constexpr char32_t toLower = 0x20;
    return character >= U'A' && character <= U'Z' ? character + toLower : character;
}

bool startsWithFolded(std::u32string_view text, std::u32string_view lowerCase)
{
    return text.size() >= lowerCase.size() &&
           std::ranges::equal(text.substr(0, lowerCase.size()), lowerCase, {}, lowered);
}

/// Whether text begins, behind a byte-order mark and spaces, with the first tag of an HTML or XML document,
/// which only its start has.
bool beginsAsDocument(std::u32string_view text)
{
    text.remove_prefix(std::ranges::find_if_not(text, isSpace) - text.begin());
    constexpr std::array<std::u32string_view, 3> firstTags{U"<!doctype", U"<html", U"<?xml"};
    return std::ranges::any_of(firstTags,
                               [&](std::u32string_view tag) { return startsWithFolded(text, tag); });
}

bool isNameCharacter(char32_t character)
{
    return !isSpace(character) && character != U'>' && character != U'/' && character != U'<';
}

/// The name of a document's root element, its first behind the declarations, instructions and comments in
/// front of it; empty where the document's first bytes do not reach it.
std::u32string_view rootElementOf(std::u32string_view text)
{
    const auto skipPast = [&](std::u32string_view end) {
        const std::size_t at = text.find(end);
        text.remove_prefix(at == std::u32string_view::npos ? text.size() : at + end.size());
    };
    while (true) {
        text.remove_prefix(std::ranges::find_if_not(text, isSpace) - text.begin());
        if (text.starts_with(U"<?")) {
            skipPast(U"?>");
        } else if (text.starts_with(U"<!--")) {
            skipPast(U"-->");
        } else if (text.starts_with(U"<!")) {
            // A document type may declare its entities in brackets, whose own tags end before its end.
            const std::size_t subset = text.find_first_of(U"[>");
            if (subset != std::u32string_view::npos && text[subset] == U'[')
                skipPast(U"]");
            skipPast(U">");
        } else {
            if (!text.starts_with(U"<"))
                return {};
            text.remove_prefix(1);
            const std::size_t length = std::ranges::find_if_not(text, isNameCharacter) - text.begin();
            // A name that the first bytes cut short is not known.
            return length == text.size() ? std::u32string_view{} : text.substr(0, length);
        }
    }
}

/// Whether text ends, but for spaces, with the tag that closes its root element, as a whole document does;
/// where its first bytes do not show the root, with a tag that closes one. The end of a line is most often
/// the end of some tag in a document's middle, and so no sign of its end.
bool endsAsDocument(std::u32string_view text, std::u32string_view root)
{
    text.remove_suffix(std::ranges::find_if_not(text.rbegin(), text.rend(), isSpace) - text.rbegin());
    if (!text.ends_with(U'>'))
        return false;
    const std::size_t open = text.rfind(U"</");
    if (open == std::u32string_view::npos)
        return false;
    std::u32string_view tag = text.substr(open + 2, text.size() - open - 3);
    tag.remove_suffix(std::ranges::find_if_not(tag.rbegin(), tag.rend(), isSpace) - tag.rbegin());
    if (tag.empty() || !std::ranges::all_of(tag, isNameCharacter))
        return false;
    return root.empty() || std::ranges::equal(tag, root, {}, lowered, lowered);
}

/// A file's first bytes as the characters of text of `form`, where they begin as an HTML or XML document in
/// it; none where they do not.
std::optional<std::u32string> markupStartIn(TextForm form, ByteView head, std::uint64_t size)
{
    const std::optional<Characters> first = textIn(form, head, 0, head.size() < size);
    if (!first || !isLikelyStart(form, head, *first))
        return std::nullopt;
    std::u32string start = unitsOf(form, head, 0);
    return beginsAsDocument(start) ? std::optional(std::move(start)) : std::nullopt;
}

/// Text of a byte a character behind its UTF-8 byte-order mark, where it has one, and the `blanks` behind
/// that.
std::string_view behindMarkAndBlanks(ByteView head, std::string_view blanks)
{
    constexpr std::string_view utf8Mark = "\xEF\xBB\xBF";
    std::string_view text = head.chars();
    text.remove_prefix(text.starts_with(utf8Mark) ? utf8Mark.size() : 0);
    text.remove_prefix(std::min(text.find_first_not_of(blanks), text.size()));
    return text;
}

/// `text` behind the spaces, line breaks and comments of C at its start; empty where a comment runs on to its
/// end.
std::string_view pastCommentsOfC(std::string_view text)
{
    for (;;) {
        text.remove_prefix(std::min(text.find_first_not_of(" \t\r\n\f\v"), text.size()));
        if (text.starts_with("//")) {
            text.remove_prefix(std::min(text.find('\n'), text.size()));
        } else if (text.starts_with("/*")) {
            const std::size_t end = text.find("*/", 2);
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 2);
        } else {
            return text;
        }
    }
}

/// Whether a character may stand in a name of C.
bool isOfNameInC(char letter)
{
    return letter == '_' || std::isalnum(static_cast<unsigned char>(letter)) != 0;
}

/// The name at the start of `text`, as C's preprocessor reads one.
std::string_view nameInC(std::string_view text)
{
    return text.substr(0,
                       static_cast<std::size_t>(std::ranges::find_if_not(text, isOfNameInC) - text.begin()));
}

/// The keyword of a directive of C's preprocessor at the start of `line`, and what follows it behind blanks;
/// an empty keyword where the line begins with none.
std::pair<std::string_view, std::string_view> directiveIn(std::string_view line)
{
    constexpr std::string_view blanks = " \t";
    if (!line.starts_with('#'))
        return {};
    line.remove_prefix(1);
    line.remove_prefix(std::min(line.find_first_not_of(blanks), line.size()));
    const std::string_view keyword = nameInC(line);
    line.remove_prefix(keyword.size());
    return {keyword, line.substr(std::min(line.find_first_not_of(blanks), line.size()))};
}

/// The blocks in which `ByteTextWatch` counts, and how many stray controls one may hold. The text files of
/// a Debian machine hold at most 6 in a block, and of its 42,565 a zero only a test sample and a terminal's
/// description under a script's name; none of the blocks of its compressed files and pictures fewer than 23.
/// A stream that packs text repeating itself throughout may hold fewer, and pass for text, but the strings of
/// a translation catalogue, which zeros end, do not.
constexpr std::uint64_t watchedBlockSize = 512;
constexpr std::size_t mostStraysInABlock = 12;

/// Whether a character may stand in the name of an element as a closing tag gives it, in ASCII.
bool isInTagName(char character)
{
    return std::isalnum(static_cast<unsigned char>(character)) != 0 || character == '_' || character == ':' ||
           character == '.' || character == '-';
}

/// The length of the markup at the start of `text` that closes an element: a closing tag, `</name>`, or the
/// end of a tag that closes itself behind its attributes, `"/>`; 0 where none begins there. A link written
/// as `<https://example.org/>` is no markup.
std::size_t closingTagAt(std::string_view text)
{
    constexpr std::string_view attributeEnds = "\"' ";
    if (text.size() >= 3 && attributeEnds.find(text[0]) != std::string_view::npos &&
        text.substr(1, 2) == "/>")
        return 3;
    if (text.size() < 4 || !text.starts_with("</") || std::isalpha(static_cast<unsigned char>(text[2])) == 0)
        return 0;
    std::size_t at = 3;
    while (at < text.size() && isInTagName(text[at]))
        ++at;
    while (at < text.size() && isSpace(static_cast<unsigned char>(text[at])))
        ++at;
    return at < text.size() && text[at] == '>' ? at + 1 : 0;
}

/// The length of a reference to a character or an entity at the start of `text`, as `&amp;`, `&#38;` or
/// `&#x26;`; 0 where none begins there.
std::size_t referenceAt(std::string_view text)
{
    if (!text.starts_with('&'))
        return 0;
    const bool isNumbered = text.substr(1).starts_with('#');
    const bool isHex = isNumbered && (text.substr(2).starts_with('x') || text.substr(2).starts_with('X'));
    std::size_t first = 1;
    if (isNumbered)
        first = isHex ? 3 : 2;
    const auto fits = [&](char character) {
        const auto byte = static_cast<unsigned char>(character);
        if (isHex)
            return std::isxdigit(byte) != 0;
        return isNumbered ? std::isdigit(byte) != 0 : std::isalpha(byte) != 0;
    };
    std::size_t at = first;
    while (at < text.size() && fits(text[at]))
        ++at;
    return at > first && at < text.size() && text[at] == ';' ? at + 1 : 0;
}

} // namespace

void ByteTextWatch::feed(std::uint64_t offset, ByteView bytes)
{
    // Once a block has shown that this is no such text, nothing more needs counting.
    if (hasForeignBlock_) {
        end_ = std::max(end_, offset + bytes.size());
        return;
    }
    if (offset > end_)
        finish(offset);
    const std::size_t fed = end_ - offset;
    if (fed >= bytes.size())
        return;
    // Counted block by block, so that a block's strays are weighed together however the bytes come.
    for (std::size_t at = fed; at < bytes.size();) {
        const std::uint64_t blockEnd = (((offset + at) / watchedBlockSize) + 1) * watchedBlockSize;
        const std::size_t length = std::min<std::uint64_t>(bytes.size() - at, blockEnd - (offset + at));
        const ByteView block = bytes.sub(at, length);
        const auto strays = static_cast<std::size_t>(
            std::ranges::count_if(block, [](std::uint8_t byte) { return !textBytes[byte]; }));
        const bool beginsAnother =
            offset + at != 0 && (offset + at) % watchedBlockSize == 0 && beginsAsADocument(block);
        count(offset + at, strays, beginsAnother || std::ranges::find(block, std::uint8_t{0}) != block.end());
        at += length;
    }
    end_ = offset + bytes.size();
}

void ByteTextWatch::finish(std::uint64_t length)
{
    // Zeros are strays, every one of them.
    while (end_ < length && !hasForeignBlock_) {
        const std::uint64_t blockEnd = ((end_ / watchedBlockSize) + 1) * watchedBlockSize;
        const std::uint64_t zeros = std::min(length, blockEnd) - end_;
        count(end_, zeros, zeros != 0);
        end_ += zeros;
    }
    end_ = std::max(end_, length);
    // The block that the end cuts short holds its share of a whole block's strays, one at least: none of a
    // Debian machine's 74,807 text files and documents holds more there, but a few hundred bytes of another
    // file's packed ones, behind a wrong turn, may hold no more than a whole block may.
    const std::uint64_t part = length % watchedBlockSize;
    const std::size_t share = std::max<std::size_t>(1, mostStraysInABlock * part / watchedBlockSize);
    if (part != 0 && block_ == length / watchedBlockSize && strays_ > share && !hasForeignBlock_) {
        hasForeignBlock_ = true;
        firstForeignBlock_ = block_;
    }
}

std::uint64_t ByteTextWatch::textEnd() const
{
    return hasForeignBlock_ ? firstForeignBlock_ * watchedBlockSize : end_;
}

void ByteTextWatch::count(std::uint64_t offset, std::size_t strays, bool isForeign)
{
    const std::uint64_t block = offset / watchedBlockSize;
    if (block != block_) {
        block_ = block;
        strays_ = 0;
    }
    strays_ += strays;
    hasStray_ = hasStray_ || strays != 0;
    if (!hasForeignBlock_ && (strays_ > mostStraysInABlock || isForeign)) {
        hasForeignBlock_ = true;
        firstForeignBlock_ = block;
    }
}

bool beginsAsADocument(ByteView bytes)
{
    constexpr std::array<std::string_view, 4> declarations{"<?xml version", "<!DOCTYPE ", "<!DOCTYPE\n",
                                                           "<!doctype html"};
    return std::ranges::any_of(declarations, [&](std::string_view start) { return bytes.matches(0, start); });
}

bool beginsAsAText(ByteView head)
{
    constexpr std::array<std::string_view, 13> starts{
        "#!",  "# ",    "#\n",       "#\r",       "/*",    "//",          R"(""")",
        "'''", "<?xml", "<!DOCTYPE", "<!doctype", "<html", "Format: http"};
    const std::string_view text = behindMarkAndBlanks(head, "");
    if (std::ranges::any_of(starts, [&](std::string_view start) { return text.starts_with(start); }))
        return true;
    // A title that a line of its own underlines, as in a plain document or reStructuredText.
    constexpr std::size_t longestTitle = 80;
    constexpr std::size_t shortestRule = 3;
    const std::size_t titleEnd = text.find('\n');
    if (titleEnd != 0 && titleEnd <= longestTitle && text.find('\r') >= titleEnd) {
        const std::string_view rule = text.substr(titleEnd + 1);
        const std::size_t ruleEnd = std::min(rule.find_first_not_of(rule.substr(0, 1)), rule.size());
        if ((rule.starts_with('=') || rule.starts_with('-')) && ruleEnd >= shortestRule &&
            rule.substr(ruleEnd).starts_with('\n'))
            return true;
    }
    // A Python module's imports, behind no comment.
    constexpr std::string_view from = "from ";
    const std::string_view module = text.starts_with(from) ? text.substr(from.size()) : std::string_view{};
    const std::size_t nameEnd = std::min(module.find(' '), module.size());
    return text.starts_with("import ") || (nameEnd != 0 && module.substr(nameEnd).starts_with(" import "));
}

bool endsATextInSlack(ByteView cluster)
{
    const std::string_view bytes = cluster.chars();
    const std::size_t textEnd = bytes.find('\0');
    if (textEnd == 0 || textEnd == std::string_view::npos ||
        bytes.find_first_not_of('\0', textEnd) != std::string_view::npos)
        return false;
    return isByteText(cluster.sub(0, textEnd));
}

bool isText(ByteView bytes, std::uint64_t offset, bool isCut)
{
    return std::ranges::any_of(textForms,
                               [&](TextForm form) { return textIn(form, bytes, offset, isCut).has_value(); });
}

bool isByteText(ByteView bytes)
{
    return byteText(bytes).has_value();
}

bool isUtf8Text(ByteView bytes, bool isCut)
{
    constexpr std::uint8_t continuationMask = 0xC0;
    constexpr std::uint8_t continuation = 0x80;
    // The lead bytes of characters of two, three and four bytes; 0xC0, 0xC1 and 0xF5 on lead nothing.
    constexpr std::array<std::pair<std::uint8_t, std::size_t>, 3> leads{{{0xC2, 2}, {0xE0, 3}, {0xF0, 4}}};
    constexpr std::uint8_t beyondLeads = 0xF5;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::uint8_t byte = bytes.u8(at);
        if (byte < continuation) {
            if (!textBytes[byte])
                return false;
            ++at;
            continue;
        }
        std::size_t length = 0;
        for (const auto& [lead, size] : leads)
            length = byte >= lead && byte < beyondLeads ? size : length;
        if (length == 0)
            return false;
        for (std::size_t next = 1; next < length; ++next) {
            if (at + next == bytes.size())
                return isCut;
            if ((bytes.u8(at + next) & continuationMask) != continuation)
                return false;
        }
        at += length;
    }
    return true;
}

bool isTextStart(ByteView head, bool isCut)
{
    return std::ranges::any_of(textForms, [&](TextForm form) {
        const std::optional<Characters> characters = textIn(form, head, 0, isCut);
        return characters && isLikelyStart(form, head, *characters);
    });
}

bool isMostlyAsciiText(ByteView bytes, std::uint64_t offset, bool isCut)
{
    return std::ranges::any_of(textForms, [&](TextForm form) {
        const std::optional<Characters> characters = textIn(form, bytes, offset, isCut);
        return characters && isMostlyAscii(*characters);
    });
}

bool isTellingText(ByteView bytes, std::uint64_t offset)
{
    return bytes.size() >= leastTellingText &&
           (isMostlyAsciiText(bytes, offset, true) || isUtf8Text(bytes, true));
}

bool goesOnBehindItsEnd(ByteView head, ByteView end, ByteView behind)
{
    if (end.empty() || behind.size() < bytesTellingTextGoesOn)
        return false;
    constexpr std::string_view endings = "\n\r.}];)!?\"'\x1A";
    const auto last = static_cast<char>(end.u8(end.size() - 1));
    // The end of a tag ends only markup, which begins with a tag, and a slash only a comment: of a Debian
    // machine's 17,921 text files and sources, three end with a slash, each closing a comment, and none but
    // its pages and drawings with a tag.
    const bool isTagEnd = last == '>' && beginsWithATag(head);
    const bool isCommentEnd = last == '/' && end.size() >= 2 && end.u8(end.size() - 2) == '*';
    if (isTagEnd || isCommentEnd || endings.find(last) != std::string_view::npos)
        return false;
    const ByteView going = behind.sub(0, bytesTellingTextGoesOn);
    return going.u8(0) != '\n' && going.u8(0) != '\r' && isByteText(going) && isMostlyAsciiText(going);
}

bool mayBeginACSource(ByteView head)
{
    const std::string_view text = behindMarkAndBlanks(head, " \t\r\n\f\v");
    return text.empty() || text.starts_with("/*") || text.starts_with("//") || text.starts_with('#');
}

bool beginsAsGuardedHeader(ByteView head)
{
    const auto isConditional = [](std::string_view keyword) {
        return keyword == "if" || keyword == "ifdef" || keyword == "ifndef";
    };
    // The guard may stand inside conditionals that open around all of the header.
    for (std::string_view text = pastCommentsOfC(head.chars());;) {
        const auto [condition, tested] = directiveIn(text);
        const std::size_t lineEnd = text.find('\n');
        if (!isConditional(condition) || lineEnd == std::string_view::npos)
            return false;
        text = pastCommentsOfC(text.substr(lineEnd));
        const std::string_view guard = nameInC(tested);
        const auto [definition, defined] = directiveIn(text);
        // A name that the first bytes cut short is not known.
        if (condition == "ifndef" && !guard.empty() && definition == "define" && nameInC(defined) == guard &&
            defined.size() > guard.size())
            return true;
    }
}

bool endsAsGuardedHeader(ByteView tail)
{
    constexpr std::string_view spaces = " \t\r\n\f\v";
    std::string_view text = tail.chars();
    for (;;) {
        text = text.substr(0, text.find_last_not_of(spaces) + 1);
        const std::size_t lineStart = text.find_last_of('\n') + 1;
        std::string_view line = text.substr(lineStart);
        line.remove_prefix(std::min(line.find_first_not_of(spaces), line.size()));
        const std::size_t comment = text.rfind("/*");
        if (text.ends_with("*/") && comment != std::string_view::npos)
            text = text.substr(0, comment);
        else if (line.starts_with("//"))
            text = text.substr(0, lineStart);
        else
            return directiveIn(line).first == "endif";
    }
}

bool beginsWithATag(ByteView head)
{
    return behindMarkAndBlanks(head, " \t\r\n\f").starts_with('<');
}

bool endsWithAClosingTag(ByteView tail)
{
    return endsAsDocument(unitsOf(TextForm::bytes, tail, 0), {});
}

bool closesItsGuardAtItsEnd(ByteView text)
{
    std::string_view rest = text.chars();
    int depth = 0;
    bool isOpened = false;
    bool isClosed = false;
    bool isInComment = false;
    while (!rest.empty()) {
        const std::size_t lineEnd = std::min(rest.find('\n'), rest.size());
        std::string_view line = rest.substr(0, lineEnd);
        rest.remove_prefix(std::min(lineEnd + 1, rest.size()));
        // What the line holds outside comments, up to where one runs on to the next line.
        std::string code;
        while (!line.empty()) {
            if (isInComment) {
                const std::size_t close = line.find("*/");
                isInComment = close == std::string_view::npos;
                line.remove_prefix(isInComment ? line.size() : close + 2);
                continue;
            }
            const std::size_t open = std::min(line.find("/*"), line.find("//"));
            code += line.substr(0, open);
            if (open == std::string_view::npos || line.substr(open).starts_with("//"))
                break;
            isInComment = true;
            line.remove_prefix(open + 2);
        }
        const std::string_view stripped = pastCommentsOfC(code);
        if (stripped.empty())
            continue;
        // Nothing but comments follows the `#endif` that closes the guard.
        if (isClosed)
            return false;
        const std::string_view keyword = directiveIn(stripped).first;
        if (keyword == "if" || keyword == "ifdef" || keyword == "ifndef") {
            ++depth;
            isOpened = true;
        } else if (keyword == "endif" && --depth < 0) {
            return false;
        }
        isClosed = isOpened && depth == 0;
    }
    return isClosed;
}

bool beginsInsideMarkup(ByteView head, bool byTheirMarks)
{
    constexpr std::size_t glanced = 1 * KiB;
    constexpr std::size_t longestFirstLine = 256;
    constexpr unsigned mostMarksOfItsOwn = 9;
    const std::string_view text = head.chars().substr(0, glanced);
    // A document of markup begins with a tag, though never with one that closes an element.
    if (!isByteText(head) || (beginsWithATag(head) && closingTagAt(text.substr(text.find('<'))) == 0))
        return false;
    const std::size_t firstLineEnd = std::min({text.find('\n'), longestFirstLine, text.size()});
    unsigned marks = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const std::string_view rest = text.substr(at);
        const std::size_t closing = closingTagAt(rest);
        if (closing != 0 && at + closing <= firstLineEnd)
            return true;
        marks += closing != 0 || referenceAt(rest) != 0 ? 1 : 0;
    }
    return byTheirMarks && marks > mostMarksOfItsOwn;
}

bool beginsAsMarkup(ByteView head, std::uint64_t size)
{
    return std::ranges::any_of(textForms,
                               [&](TextForm form) { return markupStartIn(form, head, size).has_value(); });
}

bool closesTheRootOf(ByteView head, ByteView bytes)
{
    const std::optional<std::u32string> start = markupStartIn(TextForm::bytes, head, UINT64_MAX);
    const std::u32string_view root = start ? rootElementOf(*start) : std::u32string_view{};
    if (root.empty())
        return false;
    const std::u32string text = unitsOf(TextForm::bytes, bytes, 0);
    for (std::size_t at = text.find(U"</"); at != std::u32string::npos; at = text.find(U"</", at + 2)) {
        const std::u32string_view tag = std::u32string_view(text).substr(at + 2, root.size());
        const std::size_t behind = at + 2 + root.size();
        if (std::ranges::equal(tag, root, {}, lowered, lowered) && behind < text.size() &&
            (text[behind] == U'>' || isSpace(text[behind])))
            return true;
    }
    return false;
}

bool isWholeMarkup(ByteView head, ByteView tail, std::uint64_t size)
{
    const std::uint64_t tailOffset = size - std::min<std::uint64_t>(size, tail.size());
    return std::ranges::any_of(textForms, [&](TextForm form) {
        const std::optional<std::u32string> start = markupStartIn(form, head, size);
        return start && textIn(form, tail, tailOffset, false) &&
               endsAsDocument(unitsOf(form, tail, tailOffset), rootElementOf(*start));
    });
}

} // namespace morvask
