#pragma once

#include "base/sizes.h"
#include "base/text.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <filesystem>
#include <map>
#include <optional>

namespace morvask {

using Path = std::filesystem::path;

/// A folder that disappears with the object.
class TempFolder {
public:
    TempFolder();
    TempFolder(const TempFolder&) = delete;
    ~TempFolder();

    const Path& path() const { return path_; }
    Path operator/(const Path& name) const { return path_ / name; }
    /// Runs a shell command in the folder, and throws when it fails.
    void run(const std::string& command) const;

private:
    Path path_;
};

/// Makes every write beyond a size fail, even for root, while it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit();

private:
    rlimit previous_{};
};

std::string readFile(const Path& path, std::uint64_t offset = 0, std::uint64_t length = UINT64_MAX);
/// Writes into a file, which is made when needed.
void patchFile(const Path& path, std::uint64_t offset, std::string_view bytes);
std::string sha256(std::string_view bytes);
/// Bytes that hold no signature and no zero, and that differ from sector to sector.
std::string filler(std::size_t size, unsigned seed = 0);
std::string littleEndian(std::uint64_t value, std::size_t width);
std::string bigEndian(std::uint64_t value, std::size_t width);
/// A PNG chunk of this type and data, with its CRC.
std::string pngChunk(std::string_view type, std::string_view data);
std::string utf16Le(std::string_view utf8);
/// A translation catalogue of `count` messages and one with plural forms into `language`, as msgfmt writes it
/// from a PO file, with its hash table. The translations depend on the language, the messages do not; the
/// message in the middle is translated `longest` bytes long, where that is given, and the header, which names
/// the language first, holds a note of `noteBytes`.
std::string msgfmtCatalogue(const std::string& language, unsigned count, std::size_t longest = 0,
                            std::size_t noteBytes = 0);

/// The files below a folder, by their paths from there.
std::map<std::string, Path> filesBelow(const Path& folder);

struct ManifestLine {
    bool isDeleted = false;
    /// Deleted, and its bytes no longer all stand where it lay.
    bool isOverwritten = false;
    std::string hash;
    std::int64_t modified = 0;
};
using Manifest = std::map<std::string, ManifestLine>;

/// A private copy of a volume from tests/fixtures, free to be damaged.
class TestVolume {
public:
    explicit TestVolume(const std::string& name);

    const TempFolder& folder() const { return folder_; }
    Path path() const { return folder_ / "volume.img"; }
    std::uint64_t size() const { return file_size(path()); }
    /// Each file by the path that the volume shows for it.
    const Manifest& manifest() const { return manifest_; }

    /// A little-endian number.
    std::uint64_t number(std::uint64_t offset, std::size_t width) const;
    void patch(std::uint64_t offset, std::string_view bytes) const { patchFile(path(), offset, bytes); }
    void zero(std::uint64_t offset, std::size_t length) const { patch(offset, std::string(length, '\0')); }
    /// Where these bytes first occur from an offset on. Throws when they do not.
    std::uint64_t find(std::string_view bytes, std::uint64_t from = 0) const;

    /// Makes a disk whose one partition, from sector 2048 on, is the volume.
    Path asVhdx() const;

private:
    std::optional<std::uint64_t> search(std::string_view bytes, std::uint64_t from = 0) const;
    void listShownShortNames();
    /// None unless a deleted entry has this long name, which fills its last slot.
    std::optional<std::string> deletedShortNameOf(const std::string& longName) const;

    std::string name_;
    TempFolder folder_;
    Manifest manifest_;
};

/// Names the cases of a parameterised test after their `name`.
inline constexpr auto caseName = [](const auto& info) {
    std::string name = info.param.name;
    std::ranges::replace_if(name, [](char letter) { return std::isalnum(letter) == 0; }, '_');
    return name;
};

} // namespace morvask
