#pragma once

#include "image/image_reader.h"

#include <QString>

#include <functional>

class QWidget;

namespace morvask {

class WizardPage;

/// The program's start-up, and the few values that all pages share.
/// Only the user-interface thread touches it; workers are handed what they need.
class COstravelApp {
public:
    using MakePage = std::function<std::unique_ptr<WizardPage>()>;

    /// Runs the wizard from its first page to its end, unless another instance is running.
    static int InitInstance(const MakePage& makeFirstPage);
    /// Gives the Qt application its names and its icon.
    static void nameApplication();
    static void OnAppAbout();

    /// Replaces `imageReader` by a new one with the user's sizes. Shows the reader's message when that fails.
    [[nodiscard]] bool openImage(const QString& path, QWidget* owner);

    std::unique_ptr<readWriteInterface> imageReader;
    /// Corrections of the sizes that the image gives, in bytes; 0 for none.
    std::uint64_t userDiskSize = 0;
    std::uint32_t userBlockSize = 0;
    std::uint32_t userLogicalSectorSize = 0;
    bool isDriveFormatted = false;
};

extern COstravelApp theApp;

} // namespace morvask
