#pragma once

#include "base/byte_view.h"

#include <concepts>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace morvask {

using Text = std::u16string;
using TextView = std::u16string_view;

/// Malformed sequences become U+FFFD.
Text fromUtf8(std::string_view utf8);
/// Unpaired surrogates become U+FFFD.
std::string toUtf8(TextView text);
Text fromUtf16Le(ByteView bytes);
Text fromUtf16Be(ByteView bytes);
Text fromWindows1252(ByteView bytes);
/// Replaces each character that Windows-1252 lacks by a question mark.
Text limitedToWindows1252(TextView text);

/// The text in front of its first zero unit.
Text untilTerminator(Text text);
TextView trimmed(TextView text);

/// Folds ASCII letters only, which is all that the names of formats and system folders hold.
bool equalsIgnoreCase(TextView left, TextView right);
bool startsWithIgnoreCase(TextView text, TextView prefix);

/// The decimal number that the text begins with: 0 without one, `beyondAnyDisk` at most.
std::uint64_t leadingNumber(TextView text);

namespace detail {
using FormatArgument = std::variant<std::int64_t, double, TextView>;

Text format(TextView pattern, std::initializer_list<FormatArgument> arguments);

template <class Value>
FormatArgument formatArgument(const Value& value)
{
    if constexpr (std::integral<Value>)
        return static_cast<std::int64_t>(value);
    else if constexpr (std::floating_point<Value>)
        return static_cast<double>(value);
    else
        return TextView(value);
}
} // namespace detail

/// Formats like printf (%d, %02d, %lld, %.2f, %s), but by each argument's own type and in no locale.
template <class... Values>
Text format(TextView pattern, const Values&... values)
{
    return detail::format(pattern, {detail::formatArgument(values)...});
}

} // namespace morvask
