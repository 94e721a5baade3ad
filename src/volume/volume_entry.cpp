#include "volume/volume_entry.h"

namespace morvask {

FileSystem VolumeEntry::kind() const
{
    static constexpr std::array<std::pair<TextView, FileSystem>, 8> names{{
        {u"ntfs", FileSystem::ntfs},
        {u"fat32", FileSystem::fat32},
        {u"fat16", FileSystem::fat16},
        {u"fat", FileSystem::fat16},
        {u"extX", FileSystem::ext},
        {u"fat64", FileSystem::exFat},
        {u"exFat", FileSystem::exFat},
        {u"HFS+", FileSystem::hfsPlus},
    }};
    for (const auto& [name, named] : names) {
        if (equalsIgnoreCase(fileSystem, name))
            return named;
    }
    return FileSystem::other;
}

} // namespace morvask
