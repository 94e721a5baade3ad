#pragma once

#include "support/recovery.h"

namespace morvask {

/// A FAT volume that mtools writes as the test runs, a step of ten seconds per command.
class MtoolsVolume {
public:
    /// FAT16 of 2 KiB clusters, on which mtools takes the first free clusters.
    MtoolsVolume()
        : MtoolsVolume("16M", "-F 16 -s 4")
    {
    }
    /// A volume of this size, formatted with these options of mkfs.fat.
    MtoolsVolume(const std::string& size, const std::string& formatOptions);

    Path image() const { return folder / "volume.img"; }
    /// A file to copy onto the volume.
    void put(const std::string& name, std::string_view bytes) const { patchFile(folder / name, 0, bytes); }
    void mtools(const std::string& command, const std::string& arguments);
    /// Where on FAT32 mtools begins to look for free clusters: the hint in the FSInfo sector.
    void setNextFree(std::uint32_t cluster) const;

    /// The deleted entry of a name whose first letter its deletion may have taken.
    Recovery::Saved saveDeleted(Recovery& recovery, const std::string& name) const;

    TempFolder folder;

private:
    std::int64_t clock_ = 1'700'000'000;
};

inline std::string quoted(const std::string& name)
{
    return "'" + name + "'";
}

} // namespace morvask
