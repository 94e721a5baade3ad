// make_seeds TARGET FILE OPTIONS SEED: makes a sparse input of the sectors that the target reads from a whole
// file.

#include "platform/os/files.h"
#include "sparse_input.h"
#include "targets.h"

#include <fstream>
#include <set>

using namespace morvask;

namespace {

using Sectors = std::map<std::uint64_t, Bytes>;

/// The files on the test volumes, and the volumes' own tables, repeat themselves in a way that metadata does
/// not.
bool isFileContent(ByteView sector)
{
    const bool isTaggedText = sector.u8(8) == ':' && sector.u8(15) == ';';
    const bool countsUp = sector.le16(2) == sector.le16(0) + 1 && sector.le16(510) == sector.le16(0) + 255 &&
                          sector.le16(0) % 256 == 0 && sector.le16(0) != 0;
    const bool isNoise = std::set(sector.begin(), sector.end()).size() > 200;
    return isTaggedText || isNoise || countsUp || sector.matches(0, sector.sub(1).chars());
}

/// The test volumes hold hundreds of files named alike, of which a few are as good as all.
bool isSurplus(std::uint64_t number, ByteView sector)
{
    std::string letters(sector.chars());
    std::erase(letters, '\0');
    const auto holds = [&](const char* piece) { return letters.find(piece) != std::string::npos; };
    const bool hasOtherNames = holds("doc") || holds("gone") || holds("many") || sector.u8(0) == '.';
    return number % 16 > 1 && !hasOtherNames && (holds("rather") || holds("xxxx") || holds("~1"));
}

/// Shows its reader only what the seed will hold, so that nothing is recorded that the seed cannot reach.
class RecordingSource final : public ByteSource {
public:
    RecordingSource(std::unique_ptr<ByteSource> file, Sectors& sectors)
        : file_(std::move(file))
        , sectors_(sectors)
    {
    }

    std::uint64_t size() const override { return file_->size(); }

    std::size_t readAt(std::uint64_t offset, MutableBytes buffer) const override
    {
        const std::uint64_t start = roundDown(offset, sectorSize);
        Bytes read = file_->readUpTo(start, roundUp(offset - start + buffer.size(), sectorSize));
        for (std::size_t at = 0; ByteView(read).has(at, sectorSize); at += sectorSize) {
            const MutableBytes sector = MutableBytes(read).subspan(at, sectorSize);
            const std::uint64_t number = (start + at) / sectorSize;
            if (isFileContent(sector) || isSurplus(number, sector))
                std::ranges::fill(sector, std::uint8_t{0});
            else
                sectors_[number].assign(sector.begin(), sector.end());
        }
        const ByteView wanted = ByteView(read).sub(offset - start, buffer.size());
        std::ranges::copy(wanted, buffer.begin());
        return wanted.size();
    }

private:
    std::unique_ptr<ByteSource> file_;
    Sectors& sectors_;
};

} // namespace

int main(int argc, char** argv)
{
    auto file = argc == 5 ? os::InputFile::open(argv[2]) : nullptr;
    if (!file)
        return 2;
    const std::uint64_t size = file->size();
    const auto options = static_cast<std::uint32_t>(std::stoul(argv[3], nullptr, 0));
    Sectors sectors;
    fuzzTargets().at(argv[1]).runOnFile(std::make_unique<RecordingSource>(std::move(file), sectors), options);
    const Bytes seed = SparseInput::encode(size, options, sectors);
    return std::ofstream(argv[4], std::ios::binary) << ByteView(seed).chars() ? 0 : 1;
}
