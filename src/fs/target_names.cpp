/*
 * Cleans names into single path components and keeps those handed out in one folder distinct. Both
 * ways of taking a name insert the result of `safeName` into the same set, so a numbered name also
 * avoids names taken as they were.
 */
#include "fs/target_names.h"

#include "platform/os/folder.h"

namespace morvask {
namespace {

constexpr std::size_t longestExtension = 32;

bool isForbidden(char16_t unit)
{
    const bool isControl = unit < u' ' || (unit >= 0x7F && unit <= 0x9F);
    return isControl || unit == u'/' || unit == u'\\';
}

/// At most this many bytes, and no character cut in two.
std::string_view shortened(std::string_view utf8, std::size_t bytes)
{
    const auto isContinuation = [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; };
    // The byte at the cut is the first one dropped; while it continues a character, the cut moves
    // back. Cutting "aé", three bytes, to two leaves "a".
    while (bytes > 0 && bytes < utf8.size() && isContinuation(utf8[bytes]))
        --bytes;
    return utf8.substr(0, bytes);
}

} // namespace

std::string safeName(TextView name, std::string_view suffix)
{
    Text clean(trimmed(name));
    std::ranges::replace_if(clean, isForbidden, u'_');
    if (clean.empty() || clean == u"." || clean == u"..")
        clean.insert(0, 1, u'_');

    const std::string utf8 = toUtf8(clean);
    std::size_t dot = utf8.rfind('.');
    // A leading dot starts no extension, so ".profile" is all stem and a suffix goes after it. The
    // limit counts the dot.
    if (dot == std::string::npos || dot == 0 || utf8.size() - dot > longestExtension)
        dot = utf8.size();
    const std::string_view stem = std::string_view(utf8).substr(0, dot);
    const std::string_view extension = std::string_view(utf8).substr(dot);
    return std::string(shortened(stem, os::Folder::longestName - suffix.size() - extension.size()))
        .append(suffix)
        .append(extension);
}

std::optional<std::string> TargetNames::takeOwn(TextView name)
{
    const auto [place, isNew] = taken_.insert(safeName(name));
    return isNew ? std::optional(*place) : std::nullopt;
}

std::string TargetNames::takeNumbered(TextView name)
{
    // Counting starts at 1 and is raised before use, so the first try is "(2)". Names with the
    // same safe form share one count.
    std::uint64_t& number = lastNumber_.try_emplace(safeName(name), 1).first->second;
    while (true) {
        const auto [place, isNew] = taken_.insert(safeName(name, " (" + std::to_string(++number) + ")"));
        if (isNew)
            return *place;
    }
}

} // namespace morvask
