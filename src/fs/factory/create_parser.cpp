/*
 * Makes a new parser on each call, owned by the caller, who must check for null before using it.
 */
#include "fs/factory/create_parser.h"

#include "fs/ext/ext_parser.h"
#include "fs/fat/exfat_parser.h"
#include "fs/fat/fat_parser.h"
#include "fs/hfsplus/hfs_parser.h"
#include "fs/ntfs/ntfs_parser.h"

namespace morvask {

std::unique_ptr<Parser> createParser(FileSystem fileSystem)
{
    // Without a default label, compilers can warn of an enumerator that has no case; such a value
    // ends at the null below.
    switch (fileSystem) {
    case FileSystem::ntfs: return std::make_unique<ntfs>();
    case FileSystem::fat16: return std::make_unique<Fat16Class>();
    case FileSystem::fat32: return std::make_unique<Fat32Class>();
    case FileSystem::exFat: return std::make_unique<Fat64Class>();
    case FileSystem::ext: return std::make_unique<ext2Class>();
    case FileSystem::hfsPlus: return std::make_unique<HFSP>();
    case FileSystem::other: break;
    }
    return nullptr;
}

} // namespace morvask
