// The libFuzzer entry points. FUZZ_TARGET names the target; without it, the names are listed.

#include "sparse_input.h"
#include "targets.h"

#include <iostream>
#include <random>

using namespace morvask;

namespace {

const FuzzTarget* target = nullptr;

} // namespace

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    const char* name = std::getenv("FUZZ_TARGET");
    if (name == nullptr) {
        for (const auto& known : fuzzTargets())
            std::cout << known.first << '\n';
        std::exit(0);
    }
    target = &fuzzTargets().at(name);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    target->run(std::span(data, size));
    return 0;
}

/// Inserting or deleting bytes would shift every later sector, so a sparse input is changed in place.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned seed)
{
    constexpr std::size_t window = 64;
    if (!target->runOnFile || size < SparseInput::headerSize + SparseInput::recordSize)
        return LLVMFuzzerMutate(data, size, maxSize);

    std::minstd_rand random(seed);
    const std::size_t records = (size - SparseInput::headerSize) / SparseInput::recordSize;
    // The first sectors hold the boot sector and the tables, which everything else depends on.
    const auto anyRecord = [&] {
        const std::size_t among = random() % 4 == 0 ? std::min<std::size_t>(records, 4) : records;
        return data + SparseInput::headerSize + (random() % among * SparseInput::recordSize);
    };
    switch (random() % 32) {
    case 0: LLVMFuzzerMutate(data, SparseInput::headerSize, SparseInput::headerSize); break;
    case 1: LLVMFuzzerMutate(anyRecord(), SparseInput::numberSize, SparseInput::numberSize); break;
    case 2:
        std::memmove(anyRecord() + SparseInput::numberSize, anyRecord() + SparseInput::numberSize,
                     sectorSize);
        break;
    case 3:
        std::memmove(anyRecord(), data + size - SparseInput::recordSize, SparseInput::recordSize);
        return size - SparseInput::recordSize;
    default:
        std::uint8_t* sector = anyRecord() + SparseInput::numberSize;
        for (unsigned changes = 1 + (random() % 3); changes > 0; --changes)
            LLVMFuzzerMutate(sector + (random() % (sectorSize / window) * window), window, window);
    }
    return size;
}
