/*
 * Checks how the texts of a volume entry are read: the size text as a number of bytes, and the
 * file system's name as a kind.
 */
#include "volume/volume_entry.h"

#include <gtest/gtest.h>

namespace morvask {
namespace {

TEST(VolumeEntry, TheSizeIsTheLeadingNumberOfMebibytes)
{
    // Neither the blanks nor the unit change the result: 1024 MiB are 1 GiB.
    for (const TextView sizeText : {u"1024   MB", u"1024  MB", u"1024"}) {
        VolumeEntry volume;
        volume.sizeText = sizeText;
        EXPECT_EQ(volume.sizeInBytes(), GiB) << toUtf8(sizeText);
    }
    EXPECT_EQ(VolumeEntry{}.sizeInBytes(), 0U);
}

TEST(VolumeEntry, TheFileSystemIsKnownInAnyCase)
{
    // FAT without a number counts as FAT16, FAT64 and exFat are one kind, and FAT12 falls under
    // `other`.
    const std::vector<std::pair<TextView, FileSystem>> cases{
        {u"NTFS", FileSystem::ntfs},   {u"ntfs", FileSystem::ntfs},     {u"FaT", FileSystem::fat16},
        {u"fat16", FileSystem::fat16}, {u"FAT32", FileSystem::fat32},   {u"FAT64", FileSystem::exFat},
        {u"exFat", FileSystem::exFat}, {u"extX", FileSystem::ext},      {u"HFS+", FileSystem::hfsPlus},
        {u"FAT12", FileSystem::other}, {u"CUSTOM ", FileSystem::other}, {u"Basic data", FileSystem::other},
    };
    for (const auto& [name, kind] : cases) {
        VolumeEntry volume;
        volume.fileSystem = name;
        EXPECT_EQ(volume.kind(), kind) << toUtf8(name);
    }
}

} // namespace
} // namespace morvask
