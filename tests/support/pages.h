#pragma once

#include "driver/wizard_driver.h"
#include "support/test_disks.h"

namespace morvask {

inline QString text(const Path& path)
{
    return QString::fromStdString(path.string());
}

inline std::string lastMessage(const WizardDriver& driver)
{
    return driver.messages.empty() ? std::string() : driver.messages.back().text.toStdString();
}

inline std::string pageName(const WizardDriver& driver)
{
    return driver.page().objectName().toStdString();
}

/// Each row as one text, with '|' between its cells.
inline std::vector<std::string> rowsOf(const WizardDriver& driver, const QString& list)
{
    std::vector<std::string> rows;
    for (const QStringList& row : driver.rows(list))
        rows.push_back(row.join('|').toStdString());
    return rows;
}

/// The custom settings that cover a test volume on its disk.
inline Choices::Custom wholeVolumeAs(const QString& fileSystem, const TestVolume& volume)
{
    return {fileSystem, "2048", QString::number(2047 + (volume.size() / sectorSize))};
}

} // namespace morvask
