/*
 * Builds a FAT volume with command-line tools in a temporary folder and fetches deleted files from
 * a scan of it. Files are put in the folder, copied by mtools commands, and later looked up by
 * saveDeleted.
 */
#include "support/mtools_volume.h"

#include <algorithm>

namespace morvask {
namespace {

/// The hint at the next free cluster, in FAT32's FSInfo sector, the volume's second.
constexpr std::uint64_t nextFreeHint = sectorSize + 0x1EC;

} // namespace

MtoolsVolume::MtoolsVolume(const std::string& size, const std::string& formatOptions)
{
    folder.run("truncate -s " + size + " volume.img && mkfs.fat " + formatOptions + " volume.img");
}

void MtoolsVolume::mtools(const std::string& command, const std::string& arguments)
{
    constexpr std::int64_t step = 10;
    // Advances before each command, so successive commands write different, repeatable times.
    clock_ += step;
    folder.run("LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 SOURCE_DATE_EPOCH=" + std::to_string(clock_) + " " +
               command + " -i volume.img " + arguments);
}

void MtoolsVolume::setNextFree(std::uint32_t cluster) const
{
    patchFile(image(), nextFreeHint, littleEndian(cluster, 4));
}

Recovery::Saved MtoolsVolume::saveDeleted(Recovery& recovery, const std::string& name) const
{
    // Leaves out the first letter, which deletion overwrites in a short entry. Just the path is
    // put in lower case, so the name has to come that way.
    const auto found = std::ranges::find_if(recovery.entries, [&](const auto& entry) {
        std::string path = entry.first;
        std::ranges::transform(path, path.begin(), [](char letter) { return std::tolower(letter); });
        return path.ends_with(name.substr(1)) && recovery.parser->entry(entry.second).isDeleted;
    });
    if (found == recovery.entries.end())
        throw std::runtime_error("no deleted entry of " + name);
    return recovery.save(found->first);
}

} // namespace morvask
