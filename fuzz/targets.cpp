#include "targets.h"

#include "browser/engine/recycle_bin.h"
#include "filetypes/catalogue_layout.h"
#include "filetypes/checksums.h"
#include "filetypes/jpeg_layout.h"
#include "filetypes/text_bytes.h"
#include "filetypes/type_fit.h"
#include "fs/factory/create_parser.h"
#include "fs/ntfs/lznt1.h"
#include "fs/target_names.h"
#include "image/flat_copy.h"
#include "image/vdi_reader.h"
#include "image/vhd_reader.h"
#include "image/vhdx_reader.h"
#include "image/vmdk_reader.h"
#include "raw/engine/carving_engine.h"
#include "sparse_input.h"
#include "support/memory_files.h"
#include "volume/partition.h"

#include <cstdlib>

namespace morvask {
namespace {

using File = std::unique_ptr<ByteSource>;

void require(bool promiseHolds)
{
    if (!promiseHolds)
        std::abort();
}

/// Keeps nothing. It is full after a while, as a user's disk would be.
class SmallDisk final : public FileSink {
public:
    std::error_code write(std::uint64_t offset, ByteView bytes) override
    {
        writtenEnd_ = std::max(writtenEnd_, offset + bytes.size());
        used_ += bytes.size();
        return isFull() ? std::make_error_code(std::errc::no_space_on_device) : std::error_code();
    }

    std::error_code finish(std::uint64_t length, const FileTimeStructure& /*times*/) override
    {
        require(std::exchange(writtenEnd_, 0) <= length);
        return {};
    }

    bool isFull() const { return used_ > 32 * MiB; }

private:
    std::uint64_t used_ = 0;
    std::uint64_t writtenEnd_ = 0;
};

/// Stops a copy early: after its first chunks it only repeats itself.
class ImpatientUser final : public Progress {
public:
    bool stopRequested() override { return ++checks_ > 6; }

private:
    int checks_ = 0;
};

/// Reads a file that is the disk itself. The gaps of a sparse input are unallocated, so that sweeps are
/// quick.
class DiskReader final : public readWriteInterface {
public:
    explicit DiskReader(File file)
        : sparse_(dynamic_cast<const SparseInput*>(file.get()))
    {
        std::ignore = openSource(std::move(file));
    }

    OpenResult open(const std::filesystem::path& /*path*/) override { return OpenResult::refused(); }

private:
    OpenResult readBlockTable(const ByteSource& image) override
    {
        setDiskSize(image.size());
        return {};
    }

    Mapping locate(std::uint64_t offset) const override
    {
        constexpr std::uint64_t block = KiB;
        if (sparse_ == nullptr)
            return {Mapping::Kind::stored, beyondAnyDisk, offset};
        const auto next = sparse_->sectors().lower_bound(roundDown(offset, block) / sectorSize);
        const std::uint64_t start =
            next == sparse_->sectors().end() ? beyondAnyDisk : roundDown(next->first * sectorSize, block);
        return start > offset ? Mapping{Mapping::Kind::unallocated, start - offset}
                              : Mapping{Mapping::Kind::stored, start + block - offset, offset};
    }

    const SparseInput* sparse_;
};

template <class Reader>
void readImage(File file, std::uint32_t /*options*/)
{
    Reader reader;
    if (!reader.openSource(std::move(file)))
        return;
    require(reader.blockTableFaults().isSharing() || !reader.sharesBytes(0, reader.size()));
    std::ignore = reader.tableDamage();
    SmallDisk disk;
    ImpatientUser progress;
    std::ignore = copyFlatImage(reader, disk, progress);
    reader.readOrZeros(reader.size() - std::min(reader.size(), KiB), 4 * KiB);
}

void findVolumes(File file, const std::function<void(Partition&)>& scan)
{
    DiskReader reader(std::move(file));
    Progress progress;
    Partition partition(reader, progress, [](const VolumeEntry& volume) { std::ignore = volume.kind(); });
    scan(partition);
}

void readTables(File file, std::uint32_t options)
{
    findVolumes(std::move(file),
                [options](Partition& partition) { partition.scanPartitionTable(options % 2 != 0); });
}

void scanSectors(File file, std::uint32_t options)
{
    findVolumes(std::move(file),
                [options](Partition& partition) { partition.scanDiskForVolumes({options % 2 == 0}); });
}

void saveEverything(Parser& parser, Progress& progress)
{
    SmallDisk disk;
    TargetNames names;
    parser.walk(rootEntry, [&](EntryId id) {
        const std::string name = names.takeNumbered(parser.entry(id).name);
        require(name.find_first_of({"/\0", 2}) == std::string::npos && name.size() <= 255);
        parser.pathBelow(rootEntry, id, u'/');
        parser.getEntryTimeTexts(id);
        parser.getSizeText(id);
        if (!parser.entry(id).isFolder)
            std::ignore = parser.saveFileData(id, disk, progress);
        return !disk.isFull();
    });
}

/// The options' bytes are the user's choices: the cluster size's exponent, "formatted", the table and the
/// heap.
void recover(FileSystem fileSystem, ScanMode mode, File file, std::uint32_t options)
{
    DiskReader reader(std::move(file));
    Progress progress;
    const auto parser = createParser(fileSystem);
    parser->initVolume(reader, {{}, {}, format(u"%d", reader.size() / MiB)}, progress);
    ScanRequest request{mode};
    if (mode == ScanMode::advanced) {
        parser->findCandidates(3);
        const unsigned shift = options & 0x07U;
        request.isDriveFormatted = (options & 0x100U) != 0;
        request.choice = {(options >> 16U) & 1U, (options >> 24U) & 1U,
                          fileSystem == FileSystem::exFat ? shift : 1U << shift};
    }
    std::ignore = parser->scan(request);
    RecycleBin bin(*parser, progress);
    if (mode == ScanMode::deep)
        bin.restoreNamesAnywhere();
    else
        bin.restoreRecycleBinNames();
    saveEverything(*parser, progress);
}

/// The input is a count, that many definitions, and then the volume.
void carve(ByteView input)
{
    const ByteView stored = input.sub(1, input.u8(0) * FileSettingRecord::size);
    const auto records = readDefinitions(MemorySource(stored));
    myJpg engine;
    if (!records || !engine.addDefinitions(*records))
        return;
    const DiskReader reader(std::make_unique<MemorySource>(input.sub(1 + stored.size())));
    Progress progress;
    std::ignore = engine.carveFiles(reader, reader.size(), progress, [&](const CarvedFile& file) {
        require(file.start < reader.size() && file.size <= reader.size() - file.start);
        engine.nameOf(file);
    });
}

/// The first byte sets the size of the pieces that the rest, a file, is fed in. How the file is cut must not
/// change the verdict.
void verifyInPieces(ByteView input)
{
    const ByteView file = input.sub(1);
    const std::size_t pieceSize = 1 + input.u8(0) * 64U;
    ChecksumVerifier whole;
    whole.feed(file);
    ChecksumVerifier pieces;
    // A copy taken where the checks stand after the first piece goes on as the one it was copied from.
    std::optional<ChecksumVerifier> onward;
    bool failedEarly = false;
    for (std::size_t at = 0; at < file.size(); at += pieceSize) {
        pieces.feed(file.sub(at, pieceSize));
        failedEarly = failedEarly || pieces.hasFailed();
        require(pieces.heldUpTo() <= at + pieceSize);
        if (at == 0)
            onward = pieces.copy();
        else if (onward)
            onward->feed(file.sub(at, pieceSize));
    }
    const ChecksumVerdict verdict = pieces.finish();
    require(whole.finish() == verdict && whole.heldUpTo() == pieces.heldUpTo());
    require(!onward || (onward->finish() == verdict && onward->heldUpTo() == pieces.heldUpTo()));
    require(!failedEarly || verdict == ChecksumVerdict::fails);
    require(verdict != ChecksumVerdict::holds || pieces.heldUpTo() == file.size());
}

void decodeUnit(ByteView input)
{
    Bytes unit(8 * KiB);
    std::ignore = lznt1_decode_unit(input, unit);
}

FuzzTarget sparse(const std::function<void(File, std::uint32_t)>& runOnFile)
{
    return {[runOnFile](ByteView input) {
                runOnFile(std::make_unique<SparseInput>(input), SparseInput(input).options());
            },
            runOnFile};
}

/// The first byte picks the name that gives the file its type; the rest is the file, whose first and last
/// bytes are weighed as a saved file's are, and as those of another file that may lie inside one of that
/// type.
void checkType(ByteView input)
{
    constexpr std::array<std::u16string_view, 13> names{
        u"notes.txt",     u"picture.jpg", u"picture.png", u"table.xls",   u"archive.zip",
        u"report.tar.gz", u"package.deb", u"font.ttf",    u"favicon.ico", u"notes.tar",
        u"LETTER~1.DOC",  u"export.csv",  u"drawing.svg"};
    const TextView name = names[input.u8(0) % names.size()];
    // The second byte cuts the file into the pieces in which it is saved, every other one left a hole, and
    // picks the unit in which a catalogue is checked.
    const std::size_t piece = 1 + (std::size_t{input.u8(1)} * 97);
    const ByteView file = input.sub(2);
    const std::size_t tail = std::min(file.size(), typeTailSize);
    const TypeCheck check =
        typeFitOf(name, file.size(), file.sub(0, typeHeadSize), file.sub(file.size() - tail));
    require((check.fit == TypeFit::notChecked) == check.typeName.empty() || file.empty());
    std::ignore = mayLieInside(name, file.sub(0, typeHeadSize), file.sub(typeHeadSize, typeHeadSize),
                               input.u8(1) * sectorSize);
    if (const std::optional<LayoutHeld> layout = jpegLayoutOf(file))
        require(layout->heldUpTo <= file.size() && (!layout->isWhole || layout->heldUpTo == file.size()) &&
                (!layout->isWhole || weighAsJpeg(file) == JpegLayoutSays::holds));
    // Proving a catalogue whose layout holds whole weighs each of its units, and only those.
    const std::uint64_t unit = std::uint64_t{1024} << (input.u8(1) % 4);
    const CatalogueCheck catalogue = checkCatalogue(file, unit);
    if (const std::optional<LayoutHeld>& layout = catalogue.layout)
        require(layout->heldUpTo <= file.size() && layout->isWhole == (layout->heldUpTo == file.size()));
    // Its first bytes, as far as a reading held them, weigh a unit that another reading puts behind them.
    const std::size_t known = std::min(file.size(), piece * 8);
    const std::uint64_t at = std::min<std::uint64_t>(file.size(), known / unit * unit);
    std::ignore = mayLieInCatalogue(file.sub(0, known), file.size(), at, file.sub(at, unit));
    std::ignore = showsInText(name, file.sub(0, typeHeadSize), file.size(), unit, input.u8(0));

    SmallDisk disk;
    TypeCheckingSink saved(disk, unit);
    const bool leavesHoles = input.u8(1) % 2 == 1;
    for (std::size_t offset = 0, index = 0; offset < file.size(); offset += piece, ++index) {
        if (!leavesHoles || index % 2 == 0)
            std::ignore = saved.write(offset, file.sub(offset, piece));
    }
    std::ignore = saved.finish(file.size(), {});
    const TypeCheck savedCheck = saved.typeFit(name);
    // Only a unit behind the first may begin as another file.
    require(!saved.hasAFileBegunInside() || file.size() > unit);
    // What follows the file in its last cluster, here its own first bytes.
    if (const std::optional<Bytes> end = saved.endOfText(name))
        std::ignore = goesOnBehindItsEnd(saved.head(), *end, file.sub(0, piece));
    // Saved whole, a file fits as its bytes do, but for text that holds what no text has further in, and is a
    // whole document as they are.
    const bool fits = check.fit == TypeFit::fitsWeakly || check.fit == TypeFit::fitsStrongly;
    require(leavesHoles || savedCheck == check ||
            (savedCheck.misfitAt == MisfitAt::middle && fits && savedCheck.typeName == check.typeName));
    require(leavesHoles ||
            saved.isWholeDocument() ==
                isWholeMarkup(file.sub(0, typeHeadSize), file.sub(file.size() - tail), file.size()));
}

FuzzTarget parserIn(FileSystem fileSystem, ScanMode mode)
{
    return sparse(std::bind_front(recover, fileSystem, mode));
}

} // namespace

const std::map<std::string, FuzzTarget>& fuzzTargets()
{
    using enum FileSystem;
    using enum ScanMode;
    static const std::map<std::string, FuzzTarget> targets{
        {"vhdx", sparse(readImage<FileReadSeekVHDX>)},
        {"vhd", sparse(readImage<FileReadSeekVHD>)},
        {"vdi", sparse(readImage<FileReadSeekVdi>)},
        {"vmdk", sparse(readImage<FileReadSeekVmdk>)},
        {"partition-tables", sparse(readTables)},
        {"sector-scan", sparse(scanSectors)},
        {"ntfs-standard", parserIn(ntfs, standard)},
        {"ntfs-advanced", parserIn(ntfs, advanced)},
        {"ntfs-deep", parserIn(ntfs, deep)},
        {"fat16-standard", parserIn(fat16, standard)},
        {"fat16-advanced", parserIn(fat16, advanced)},
        {"fat32-standard", parserIn(fat32, standard)},
        {"fat32-advanced", parserIn(fat32, advanced)},
        {"exfat-standard", parserIn(exFat, standard)},
        {"exfat-advanced", parserIn(exFat, advanced)},
        {"ext-standard", parserIn(ext, standard)},
        {"hfsplus-standard", parserIn(hfsPlus, standard)},
        {"hfsplus-deep", parserIn(hfsPlus, deep)},
        {"lznt1", {decodeUnit}},
        {"recycle-record", {[](ByteView input) { safeName(RecycleBin::originalNameIn(input)); }}},
        {"carver", {carve}},
        {"checksums", {verifyInPieces}},
        {"type-check", {checkType}},
    };
    return targets;
}

} // namespace morvask
