#pragma once

#include "base/text.h"

#include <cstdint>

namespace morvask {

/// Where long work reports how far it is, and learns that it should stop.
/// This base class tells nobody and never asks for a stop.
class Progress {
public:
    virtual ~Progress() = default;

    virtual void setRange(std::uint64_t /*maximum*/) {}
    virtual void setPosition(std::uint64_t /*position*/) {}
    virtual void setStatus(TextView /*status*/) {}

    /// The stop check of every long loop. While the user has paused the work, it does not return.
    [[nodiscard]] virtual bool stopRequested() { return false; }

    /// Ends a stop request, so that the next step can finish with what the stopped one gathered.
    virtual void clearStop() {}
};

/// Lets one step of some larger work be stopped without moving that work's progress bar.
class StopOnly final : public Progress {
public:
    explicit StopOnly(Progress& whole)
        : whole_(whole)
    {
    }

    bool stopRequested() override { return whole_.stopRequested(); }

private:
    Progress& whole_;
};

} // namespace morvask
