#pragma once

#include <QString>

namespace morvask {

/// Lets the desktop open a web or mail address, or a file. False when there is no such file, or nothing to
/// open it with. An empty address is skipped.
[[nodiscard]] bool openAddress(const QString& address);

/// The path of a file in the running program's own folder.
QString besideProgram(const QString& name);

/// Starts a program directly, with no command shell and no arguments, and does not wait for it.
[[nodiscard]] bool startProgram(const QString& path);

} // namespace morvask
