#pragma once

#include "base/text.h"

#include <QFile>
#include <QString>

#include <filesystem>

namespace morvask {

inline QString toQString(TextView text)
{
    return QStringView(text.data(), std::ssize(text)).toString();
}

inline std::filesystem::path toPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

} // namespace morvask
