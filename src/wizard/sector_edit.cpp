#include "wizard/sector_edit.h"

#include "platform/ui/controls.h"

namespace morvask {

SectorEdit::SectorEdit()
{
    lineEdit()->setValidator(digitsValidator(this));
}

std::uint64_t SectorEdit::value() const
{
    return numberIn(text());
}

void SectorEdit::setValue(std::uint64_t sector)
{
    lineEdit()->setText(QString::number(sector));
}

void SectorEdit::stepBy(int steps)
{
    setValue(std::max<std::int64_t>(static_cast<std::int64_t>(value()) + steps, 0));
}

QSize SectorEdit::sizeHint() const
{
    return QAbstractSpinBox::sizeHint() + QSize(fontMetrics().horizontalAdvance("000000000000"), 0);
}

} // namespace morvask
