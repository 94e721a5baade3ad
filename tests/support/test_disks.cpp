/*
 * Prepares the files, byte strings and volumes that the tests work on. TempFolder runs shell
 * commands in a folder of its own, and TestVolume uses one to hold a copy of a fixture, read its
 * manifest and wrap the volume into a disk image. For FAT volumes the manifest is rewritten once,
 * after it is read, with the names that deleted files will show. The small builders give the same
 * bytes for the same arguments, so a test can build its expectation by calling them again.
 */
#include "support/test_disks.h"

#include <QCryptographicHash>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <numeric>

namespace morvask {

TempFolder::TempFolder()
{
    // mkdtemp replaces the X's in this string itself.
    std::string pattern = std::filesystem::temp_directory_path() / "morvask-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("no temporary folder");
    path_ = pattern;
}

TempFolder::~TempFolder()
{
    // Unlike remove_all, this copes with any depth.
    std::ignore = std::system(("rm -rf '" + path_.string() + "'").c_str());
}

void TempFolder::run(const std::string& command) const
{
    // The braces send the output of all the commands to the log, which becomes the text of the
    // exception. The line break in front of the closing brace ends the last command.
    const std::string script =
        "cd '" + path_.string() + "' && PATH=$PATH:/usr/sbin:/sbin && { " + command + "\n} >log 2>&1";
    if (std::system(script.c_str()) != 0)
        throw std::runtime_error(command + ": " + readFile(path_ / "log"));
}

FileSizeLimit::FileSizeLimit(std::uint64_t bytes)
{
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    // Lowers just the soft limit. The hard one stays, so the destructor may raise the soft limit
    // again without privileges.
    const rlimit limit{bytes, previous_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    ::setrlimit(RLIMIT_FSIZE, &previous_);
}

std::string readFile(const Path& path, std::uint64_t offset, std::uint64_t length)
{
    // Cuts the length to what the file still has. The offset must not lie beyond its end, since
    // the difference is unsigned.
    std::string bytes(std::min(length, file_size(path) - offset), '\0');
    std::ifstream(path, std::ios::binary)
        .seekg(static_cast<std::streamoff>(offset))
        .read(bytes.data(), std::ssize(bytes));
    return bytes;
}

void patchFile(const Path& path, std::uint64_t offset, std::string_view bytes)
{
    // Opening for reading as well keeps the content of an existing file, which would otherwise be
    // emptied; a missing file can only be created without it.
    std::ofstream file(path, exists(path) ? std::ios::binary | std::ios::in : std::ios::binary);
    if (!file.seekp(static_cast<std::streamoff>(offset)).write(bytes.data(), std::ssize(bytes)))
        throw std::runtime_error("cannot write " + path.string());
}

std::string sha256(std::string_view bytes)
{
    return QCryptographicHash::hash(QByteArrayView(bytes.data(), std::ssize(bytes)),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// Each word holds its own offset, as in "0-0 0-4 0-8 0-12 0-17 " for seed 0, so a piece that is
// moved or lost shows up. With one seed, a shorter filler is the beginning of a longer one.
std::string filler(std::size_t size, unsigned seed)
{
    std::string bytes;
    while (bytes.size() < size)
        bytes += std::to_string(seed) + '-' + std::to_string(bytes.size()) + ' ';
    return bytes.substr(0, size);
}

std::string littleEndian(std::uint64_t value, std::size_t width)
{
    std::string bytes;
    // A width above 8 adds zeros, and one too small for the value drops its high bytes: 0x5089 in
    // 10 bytes is 89 50 and eight zeros.
    for (; bytes.size() < width; value >>= 8U)
        bytes += static_cast<char>(value);
    return bytes;
}

std::string bigEndian(std::uint64_t value, std::size_t width)
{
    const std::string bytes = littleEndian(value, width);
    return {bytes.rbegin(), bytes.rend()};
}

std::string pngChunk(std::string_view type, std::string_view data)
{
    std::string typeAndData = std::string(type) + std::string(data);
    const auto crc = crc32_z(0, reinterpret_cast<const Bytef*>(typeAndData.data()), typeAndData.size());
    // The length counts the data alone, while the checksum covers the type as well.
    return bigEndian(data.size(), 4) + typeAndData + bigEndian(crc, 4);
}

std::string utf16Le(std::string_view utf8)
{
    std::string bytes;
    for (const char16_t unit : fromUtf8(utf8))
        bytes += littleEndian(unit, 2);
    return bytes;
}

std::string msgfmtCatalogue(const std::string& language, unsigned count, std::size_t longest,
                            std::size_t noteBytes)
{
    // Makes the texts differ between languages: "de" gives (100 + 101) * 37 % 1000 = 437.
    const unsigned seed = std::accumulate(language.begin(), language.end(), 0U) * 37 % 1000;
    std::string po = "msgid \"\"\nmsgstr \"\"\n\"Language: " + language + "\\n\"\n";
    if (noteBytes != 0)
        po += "\"X-Note: " + filler(noteBytes) + "\\n\"\n";
    po +=
        "\"Content-Type: text/plain; charset=UTF-8\\n\"\n\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n\n";
    for (unsigned index = 0; index < count; ++index) {
        // The message in the middle takes the longest text, if one is asked for; the others have
        // 20 to 69 bytes of filler. Filler has no quotes or backslashes, so it needs no escaping.
        const std::string translation =
            index == count / 2 && longest != 0
                ? filler(longest, seed)
                : language + ' ' + filler(20 + ((index * 7 + seed) % 50), index + seed);
        po += "msgid \"Message " + std::to_string(index) + ": " + filler(10 + (index % 30), index) +
              "\"\nmsgstr \"" + translation + "\"\n\n";
    }
    po += "msgid \"one file\"\nmsgid_plural \"%d files\"\nmsgstr[0] \"" + language + " one\"\nmsgstr[1] \"" +
          language + " many\"\n";
    const TempFolder folder;
    patchFile(folder / "messages.po", 0, po);
    folder.run("msgfmt -o messages.mo messages.po");
    return readFile(folder / "messages.mo");
}

std::map<std::string, Path> filesBelow(const Path& folder)
{
    std::map<std::string, Path> files;
    for (const auto& found : std::filesystem::recursive_directory_iterator(folder)) {
        if (!found.is_directory())
            files[found.path().lexically_relative(folder)] = found.path();
    }
    return files;
}

TestVolume::TestVolume(const std::string& name)
    : name_(name)
{
    const Path original = Path(FIXTURE_FOLDER) / name;
    // Works on a copy, so that patches do not change the fixture.
    folder_.run("cp --sparse=always '" + original.string() + ".img' volume.img");
    std::ifstream lines(original.string() + ".manifest");
    std::string state;
    std::string file;
    // ignore() drops the one space behind the time, and getline takes the rest of the line, so
    // names may contain spaces.
    for (ManifestLine line; std::getline((lines >> state >> line.hash >> line.modified).ignore(), file);) {
        line.isOverwritten = state == "overwritten";
        line.isDeleted = state == "deleted" || line.isOverwritten;
        manifest_[file] = line;
    }
    // A manifest that cannot be opened gives no lines and ends up here too.
    if (manifest_.empty())
        throw std::runtime_error("no manifest for " + name);
    if (name.starts_with("fat"))
        listShownShortNames();
}

/// A deleted long name that fills its last slot may be what a later entry left of a longer one, so such a
/// file shows the short name that its entry keeps, unless the slot in front cannot have held more of it or
/// the name ends in its short name's extension.
void TestVolume::listShownShortNames()
{
    // The names are the keys, so a new map is built and put in place of the old one.
    Manifest shown;
    for (auto& [path, line] : manifest_) {
        std::string shownPath;
        for (const auto& part : Path(path)) {
            // Each folder on the path is looked up as well, as it may have been deleted with the
            // file.
            const auto shortName = line.isDeleted ? deletedShortNameOf(part.string()) : std::nullopt;
            shownPath += (shownPath.empty() ? "" : "/") + shortName.value_or(part.string());
        }
        shown[shownPath] = line;
    }
    manifest_ = std::move(shown);
}

namespace {

/// Whether a deleted long name ends in an extension that its short name keeps, so that it shows whole
/// wherever it stands. The names on these volumes have no extension that begins a longer one, such as `.doc`.
bool endsInShortExtension(const std::string& longName, const std::string& shortExtension)
{
    const std::size_t dot = longName.rfind('.');
    if (dot == std::string::npos || dot == 0 || shortExtension.empty())
        return false;
    std::string extension = longName.substr(dot + 1);
    if (extension.find(' ') != std::string::npos)
        return false;
    std::ranges::transform(extension, extension.begin(), [](char letter) { return std::toupper(letter); });
    // A short name keeps three letters of an extension, so "jpeg" is compared as "JPE".
    return extension.substr(0, 3) == shortExtension;
}

} // namespace

std::optional<std::string> TestVolume::deletedShortNameOf(const std::string& longName) const
{
    constexpr std::size_t slotBytes = 32;
    constexpr std::size_t bytesPerSlot = 26;
    const std::string name = utf16Le(longName);
    const std::size_t slotCount = name.size() / bytesPerSlot;
    // A slot holds 13 UTF-16 units. A name of 26 units is 52 bytes and fills two slots; one of 20
    // is 40 bytes, leaves room in its last slot and needs no short name.
    if (slotCount == 0 || name.size() != slotCount * bytesPerSlot)
        return std::nullopt;
    // A slot keeps its part of the name in three pieces, with other fields between them.
    const auto textOf = [](const std::string& slot) {
        return slot.substr(0x01, 10) + slot.substr(0x0E, 12) + slot.substr(0x1C, 4);
    };
    // The slot of the name's end comes first.
    const std::string end = name.substr(name.size() - bytesPerSlot);
    // Looks for the first piece only, as the slot interrupts the name after it. That piece lies
    // one byte into the slot, hence the start at found - 1.
    for (auto found = search(end.substr(0, 10)); found; found = search(end.substr(0, 10), *found + 1)) {
        const std::uint64_t start = *found - 1;
        // The slots of the long name and the short entry behind them.
        const std::string run = readFile(path(), start, (slotCount + 1) * slotBytes);
        bool isRun = start % slotBytes == 0 && run.size() == (slotCount + 1) * slotBytes;
        for (std::size_t index = 0; isRun && index < slotCount; ++index) {
            const std::string slot = run.substr(index * slotBytes, slotBytes);
            // A deleted entry begins with E5, and 0F marks a long name. The parts stand in
            // reverse: of two slots, the first holds bytes 26 to 51 and the second bytes 0 to 25.
            isRun = slot[0] == '\xE5' && slot[0x0B] == '\x0F' &&
                    textOf(slot) == name.substr((slotCount - 1 - index) * bytesPerSlot, bytesPerSlot);
        }
        if (!isRun)
            continue;
        // For a text of blanks the search gives npos, and npos + 1 is 0, so all of it is erased.
        const auto trimmed = [](std::string text) { return text.erase(text.find_last_not_of(' ') + 1); };
        const std::string shortName = run.substr(slotCount * slotBytes, 11);
        const std::string extension = trimmed(shortName.substr(8));
        // The entries "." and ".." begin a folder and cannot be part of a longer name. At the
        // volume's start there is no slot in front to read.
        const std::string front = start >= slotBytes ? readFile(path(), start - slotBytes, slotBytes) : "";
        if (front.starts_with(".          ") || front.starts_with("..         ") ||
            endsInShortExtension(longName, extension))
            return std::nullopt;
        // Deletion took the first byte, so U+FFE5 stands for it: the entry ?ONGNA~1TXT shows as
        // that sign and ONGNA~1.TXT.
        return "\uFFE5" + trimmed(shortName.substr(1, 7)) + (extension.empty() ? "" : "." + extension);
    }
    return std::nullopt;
}

std::uint64_t TestVolume::number(std::uint64_t offset, std::size_t width) const
{
    // The added zeros let le64 read its eight bytes when the width is smaller.
    return ByteView::of(readFile(path(), offset, width).append(8, '\0')).le64(0);
}

std::uint64_t TestVolume::find(std::string_view bytes, std::uint64_t from) const
{
    if (const auto found = search(bytes, from))
        return *found;
    throw std::runtime_error("not in the volume: " + std::string(bytes));
}

std::optional<std::uint64_t> TestVolume::search(std::string_view bytes, std::uint64_t from) const
{
    for (std::uint64_t offset = from; offset < size(); offset += MiB) {
        // Each window reaches into the next by the length of the text, so a match across the
        // border of two windows is found.
        if (const std::size_t found = readFile(path(), offset, MiB + bytes.size()).find(bytes);
            found != std::string::npos)
            return offset + found;
    }
    return std::nullopt;
}

Path TestVolume::asVhdx() const
{
    // The partition type follows from how the fixture's name begins; 7 is kept if no prefix fits.
    std::string type = "7";
    for (const auto& [prefix, other] :
         {std::pair{"fat16", "6"}, {"fat32", "c"}, {"ext", "83"}, {"hfs", "af"}}) {
        if (name_.starts_with(prefix))
            type = other;
    }
    // The partition starts at sector 2048, which is the extra MiB and the offset of 1M at which
    // the volume is copied in. The table is written first, and -n makes the copy go into that
    // existing file.
    folder_.run(
        "truncate -s " + std::to_string(size() + MiB) + " disk.raw && echo 2048,," + type +
        " | sfdisk disk.raw" +
        " && qemu-img convert -n -f raw --target-image-opts --target-is-zero volume.img driver=raw,offset=1M,file.filename=disk.raw" +
        " && qemu-img convert -f raw -O vhdx -o block_size=1M disk.raw disk.vhdx");
    return folder_ / "disk.vhdx";
}

} // namespace morvask
