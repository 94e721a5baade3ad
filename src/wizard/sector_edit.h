#pragma once

#include <QAbstractSpinBox>

namespace morvask {

/// An edit with up and down arrows for a sector number, which may be too large for a `QSpinBox`.
class SectorEdit final : public QAbstractSpinBox {
public:
    SectorEdit();

    std::uint64_t value() const;
    void setValue(std::uint64_t sector);
    void stepBy(int steps) override;
    QSize sizeHint() const override;

protected:
    StepEnabled stepEnabled() const override { return StepUpEnabled | StepDownEnabled; }
};

} // namespace morvask
