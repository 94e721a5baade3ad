#pragma once

#include <QApplication>

namespace morvask {

/// The Qt application of the driver and of the page tests. It needs no display and takes no instance lock.
class OffscreenApplication final {
public:
    OffscreenApplication();

private:
    int argumentCount_ = 1;
    std::string programName_ = "morvask";
    char* arguments_ = programName_.data();
    std::optional<QApplication> application_;
};

} // namespace morvask
