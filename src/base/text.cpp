/*
 * Converts between UTF-16 and the byte encodings UTF-8, UTF-16 and Windows-1252, and holds the
 * helpers for comparing, trimming, number reading and formatting. UTF-8 conversion goes one code
 * point at a time: a takeCharacter overload shortens the view it is given, and the caller loops
 * until that view is empty. Malformed input yields a replacement character instead of an error.
 * leadingNumber also serves the formatter, for widths and precisions.
 */
#include "base/text.h"

#include "base/sizes.h"

#include <charconv>

namespace morvask {
namespace {

constexpr char32_t replacementCharacter = 0xFFFD;
constexpr char32_t firstHighSurrogate = 0xD800;
constexpr char32_t firstLowSurrogate = 0xDC00;
constexpr char32_t lastSurrogate = 0xDFFF;
constexpr char32_t firstSupplementary = 0x10000;
constexpr char32_t lastCodePoint = 0x10FFFF;

/// Windows-1252 differs from Latin-1 in the bytes 0x80 to 0x9F only.
constexpr std::uint8_t firstWindows1252Extra = 0x80;
// Indexed by byte minus 0x80, so the order is fixed: 0x85 finds the ellipsis at index 5. The five
// bytes without a character of their own map to the control code of the same value, which keeps
// the later ones in place.
constexpr TextView windows1252Extras = u"€\x81‚ƒ„…†‡ˆ‰Š‹Œ\x8DŽ\x8F\x90‘’“”•–—˜™š›œ\x9DžŸ";
static_assert(windows1252Extras.size() == 32);

bool isSurrogate(char32_t unit)
{
    return unit >= firstHighSurrogate && unit <= lastSurrogate;
}

bool isWindows1252Extra(char32_t value)
{
    return value >= firstWindows1252Extra && value < firstWindows1252Extra + windows1252Extras.size();
}

/// Takes one character off the front of non-empty UTF-8; a malformed sequence loses one byte.
char32_t takeCharacter(std::string_view& utf8)
{
    // Rejects overlong forms: C0 80 decodes to 0 in two bytes, but two bytes must hold at least
    // 0x80.
    constexpr std::array<char32_t, 5> smallestOfLength{0, 0, 0x80, 0x800, firstSupplementary};
    const ByteView bytes = ByteView::of(utf8);
    // The number of leading one bits is the length of the sequence: 0xE2 is 11100010, so 3. ASCII
    // gives 0, and a stray continuation byte gives 1.
    const auto length = static_cast<std::size_t>(std::countl_one(bytes.u8(0)));
    // Done before any check, so the caller's loop advances on every path. The other bytes go only
    // once the whole sequence has proved valid.
    utf8.remove_prefix(1);
    if (length == 0)
        return bytes.u8(0);
    if (length < 2 || length > 4)
        return replacementCharacter;

    // Keeps the payload bits of the first byte. For E2 82 AC that is 2, and the loop makes it 0x82
    // and then 0x20AC, the euro sign.
    char32_t character = bytes.u8(0) & (0x7FU >> length);
    for (std::size_t index = 1; index < length; ++index) {
        // A sequence cut off by the end needs no test of its own, because u8 reads zero there and
        // zero is no continuation byte.
        if ((bytes.u8(index) & 0xC0) != 0x80)
            return replacementCharacter;
        character = (character << 6) | (bytes.u8(index) & 0x3FU);
    }
    if (character < smallestOfLength[length] || character > lastCodePoint || isSurrogate(character))
        return replacementCharacter;
    utf8.remove_prefix(length - 1);
    return character;
}

char32_t takeCharacter(TextView& text)
{
    // The text must not be empty.
    const char32_t first = text.front();
    text.remove_prefix(1);
    if (!isSurrogate(first))
        return first;
    // Only the unpaired unit has been taken, so the character after it is still read normally.
    if (first >= firstLowSurrogate || text.empty() || text[0] < firstLowSurrogate || text[0] > lastSurrogate)
        return replacementCharacter;
    const char32_t second = text.front();
    text.remove_prefix(1);
    // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    return firstSupplementary + ((first - firstHighSurrogate) << 10) + (second - firstLowSurrogate);
}

void appendUtf8(std::string& utf8, char32_t character)
{
    if (character < 0x80) {
        utf8 += static_cast<char>(character);
        return;
    }
    const int continuations = 1 + (character >= 0x800 ? 1 : 0) + (character >= firstSupplementary ? 1 : 0);
    // The shifted constant leaves one more leading one bit in the low byte than there are
    // continuations. U+20AC has two, so E0 is joined with 2 to E2, and the loop appends 82 and AC.
    utf8 += static_cast<char>((0xFF80U >> continuations) | (character >> (6 * continuations)));
    for (int index = continuations - 1; index >= 0; --index)
        utf8 += static_cast<char>(0x80 | ((character >> (6 * index)) & 0x3F));
}

Text fromUtf16(ByteView bytes, std::uint16_t (ByteView::*unitAt)(std::uint64_t) const)
{
    // An odd last byte is dropped.
    Text text(bytes.size() / 2, u'\0');
    for (std::size_t index = 0; index < text.size(); ++index)
        text[index] = (bytes.*unitAt)(2 * index);
    return text;
}

char16_t toLowerAscii(char16_t unit)
{
    return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + (u'a' - u'A')) : unit;
}

/// `conversion` is what stands between the percent sign and the conversion's letter.
void appendFormatted(Text& result, TextView conversion, const detail::FormatArgument& argument)
{
    if (const auto* text = std::get_if<TextView>(&argument)) {
        result += *text;
        return;
    }
    std::array<char, 64> digits{};
    char* const limit = digits.data() + digits.size();
    char* end = nullptr;
    if (const auto* integer = std::get_if<std::int64_t>(&argument)) {
        end = std::to_chars(digits.data(), limit, *integer).ptr;
    } else {
        // Six decimals unless the pattern says otherwise, as in printf; ".2" gives two.
        const auto precision = conversion.starts_with(u'.') ? leadingNumber(conversion.substr(1)) : 6;
        end = std::to_chars(digits.data(), limit, std::get<double>(argument), std::chars_format::fixed,
                            static_cast<int>(precision))
                  .ptr;
    }
    const auto length = static_cast<std::uint64_t>(end - digits.data());
    // Pads with zeros to the width: "%02d" with 5 gives "05". Taking the maximum first keeps the
    // subtraction from wrapping when the number is longer than the width.
    result.append(std::max(leadingNumber(conversion), length) - length, u'0');
    result.append(digits.data(), end);
}

} // namespace

Text fromUtf8(std::string_view utf8)
{
    Text text;
    // Enough for any input, as no character takes more UTF-16 units than UTF-8 bytes.
    text.reserve(utf8.size());
    while (!utf8.empty()) {
        const char32_t character = takeCharacter(utf8);
        if (character < firstSupplementary) {
            text += static_cast<char16_t>(character);
        } else {
            text += static_cast<char16_t>(firstHighSurrogate + ((character - firstSupplementary) >> 10));
            text += static_cast<char16_t>(firstLowSurrogate + (character & 0x3FF));
        }
    }
    return text;
}

std::string toUtf8(TextView text)
{
    std::string utf8;
    utf8.reserve(text.size());
    while (!text.empty())
        appendUtf8(utf8, takeCharacter(text));
    return utf8;
}

Text fromUtf16Le(ByteView bytes)
{
    return fromUtf16(bytes, &ByteView::le16);
}

Text fromUtf16Be(ByteView bytes)
{
    return fromUtf16(bytes, &ByteView::be16);
}

Text fromWindows1252(ByteView bytes)
{
    Text text;
    for (const std::uint8_t byte : bytes)
        text += isWindows1252Extra(byte) ? windows1252Extras[byte - firstWindows1252Extra] : char16_t{byte};
    return text;
}

Text limitedToWindows1252(TextView text)
{
    Text limited(text);
    for (char16_t& unit : limited) {
        // U+0085 lies in Latin-1 but is missing from Windows-1252, so it becomes a question mark,
        // while the euro sign is found in the table and stays. A surrogate pair becomes two
        // question marks.
        const bool inLatin1 = unit <= 0xFF && !isWindows1252Extra(unit);
        if (!inLatin1 && windows1252Extras.find(unit) == TextView::npos)
            unit = u'?';
    }
    return limited;
}

Text untilTerminator(Text text)
{
    // Without a zero unit, find gives npos, the largest size, and the text keeps its length.
    text.resize(std::min(text.size(), text.find(u'\0')));
    return text;
}

TextView trimmed(TextView text)
{
    constexpr TextView whiteSpace = u" \t\r\n";
    text.remove_prefix(std::min(text.size(), text.find_first_not_of(whiteSpace)));
    // For nothing but white space the search gives npos, and adding 1 wraps it to 0, an empty
    // view.
    return text.substr(0, text.find_last_not_of(whiteSpace) + 1);
}

bool equalsIgnoreCase(TextView left, TextView right)
{
    return std::ranges::equal(left, right, {}, toLowerAscii, toLowerAscii);
}

bool startsWithIgnoreCase(TextView text, TextView prefix)
{
    // A text shorter than the prefix stays shorter here and so compares unequal.
    return equalsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

std::uint64_t leadingNumber(TextView text)
{
    std::uint64_t number = 0;
    for (const char16_t unit : trimmed(text)) {
        if (unit < u'0' || unit > u'9')
            break;
        // Capping at every digit keeps a long run of digits from wrapping.
        number = std::min(cappedProduct(number, 10) + (unit - u'0'), beyondAnyDisk);
    }
    return number;
}

Text detail::format(TextView pattern, std::initializer_list<FormatArgument> arguments)
{
    Text result;
    for (const FormatArgument& argument : arguments) {
        const std::size_t percent = pattern.find(u'%');
        const std::size_t letter = pattern.find_first_of(u"dfs", percent);
        // Arguments beyond the last conversion are ignored, and conversions beyond the last
        // argument stay in the text as written.
        if (letter == TextView::npos)
            break;
        result += pattern.substr(0, percent);
        appendFormatted(result, pattern.substr(percent + 1, letter - percent - 1), argument);
        pattern.remove_prefix(letter + 1);
    }
    return result += pattern;
}

} // namespace morvask
