#pragma once

#include "base/text.h"

#include <QFile>
#include <QString>

#include <filesystem>

namespace morvask {

inline QString toQString(TextView text)
{
    return QStringView(text).toString();
}

/// A tooltip takes anything that looks like markup for markup.
inline QString plainToolTip(const QString& text)
{
    return text.isEmpty() ? text : "<p style='white-space:pre'>" + text.toHtmlEscaped() + "</p>";
}

inline std::filesystem::path toPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

} // namespace morvask
