#pragma once

#include "platform/ui/dialogs.h"

#include <optional>

namespace morvask {

/// The about box. It can be dragged by any point of its background.
class CQuarnelAboutDlg final : public KeyFilteredDialog {
public:
    CQuarnelAboutDlg();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    /// From the window's corner to the pointer, while the box is moved by hand.
    std::optional<QPoint> grip_;
};

} // namespace morvask
