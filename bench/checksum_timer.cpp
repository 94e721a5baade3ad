// checksum_timer FOLDER: checks the checksums of every file below a folder, as a save would, and prints the
// seconds that the checks took, then for each format its bytes, its seconds and its verdicts. It reads each
// file whole before its clock starts, so that only the checking is timed.

#include "filetypes/checksums.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace {

using namespace morvask;

struct Tally {
    std::uint64_t bytes = 0;
    double seconds = 0;
    std::map<ChecksumVerdict, int> verdicts;

    int count(ChecksumVerdict verdict) const
    {
        const auto found = verdicts.find(verdict);
        return found == verdicts.end() ? 0 : found->second;
    }
};

std::string kindOf(const std::filesystem::path& path)
{
    const std::string extension = path.extension().string();
    return extension.empty() ? "none" : extension.substr(1);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: checksum_timer FOLDER\n", stderr);
        return 2;
    }
    std::map<std::string, Tally> tallies;
    double total = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[1])) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream input(entry.path(), std::ios::binary);
        const Bytes bytes{std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
        const auto start = std::chrono::steady_clock::now();
        ChecksumVerifier verifier;
        verifier.feed(bytes);
        const ChecksumVerdict verdict = verifier.finish();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        Tally& tally = tallies[kindOf(entry.path())];
        tally.bytes += bytes.size();
        tally.seconds += seconds;
        ++tally.verdicts[verdict];
        total += seconds;
    }
    std::printf("time\tverify\t%.4f\n", total);
    for (const auto& [kind, tally] : tallies)
        std::printf("kind\t%s\t%llu\t%.4f\t%d\t%d\t%d\n", kind.c_str(),
                    static_cast<unsigned long long>(tally.bytes), tally.seconds,
                    tally.count(ChecksumVerdict::holds), tally.count(ChecksumVerdict::fails),
                    tally.count(ChecksumVerdict::unchecked));
}
