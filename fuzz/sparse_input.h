#pragma once

#include "base/byte_streams.h"
#include "base/sizes.h"

#include <map>

namespace morvask {

/// A fuzzer's input, read as a large file of which only a few sectors are not zeros.
///
/// The input is a header (the file's size in sectors, and a word of options), then any number of
/// records, each a sector number and that sector. So nearly all of its bytes are metadata.
class SparseInput final : public ByteSource {
public:
    static constexpr std::size_t headerSize = 8;
    static constexpr std::size_t numberSize = 4;
    static constexpr std::size_t recordSize = numberSize + sectorSize;

    explicit SparseInput(ByteView input);
    static Bytes encode(std::uint64_t size, std::uint32_t options,
                        const std::map<std::uint64_t, Bytes>& sectors);

    std::uint32_t options() const { return options_; }
    const std::map<std::uint64_t, ByteView>& sectors() const { return sectors_; }

    std::uint64_t size() const override { return size_; }
    std::size_t readAt(std::uint64_t offset, MutableBytes buffer) const override;

private:
    std::uint64_t size_;
    std::uint32_t options_;
    std::map<std::uint64_t, ByteView> sectors_;
};

} // namespace morvask
