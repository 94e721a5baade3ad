#pragma once

#include <QPixmap>

#include <vector>

class QStyle;
class QWidget;

namespace morvask {

/// A state image's index is one of the first three, plus any of the last two.
namespace checkImage {
inline constexpr int unchecked = 1;
inline constexpr int checked = 2;
inline constexpr int triState = 3;
inline constexpr int disabled = 4;
inline constexpr int hot = 8;
} // namespace checkImage

/// The 17 state images, of which every fourth is blank. Without a style they are plain flat boxes.
/// Empty for a size below 1.
std::vector<QPixmap> buildCheckImages(const QWidget& widget, const QStyle* style, int size);

} // namespace morvask
