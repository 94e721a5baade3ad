#pragma once

#include <QString>

class QWidget;

namespace morvask {

/// Lets the desktop open a web or mail address, or a file. When it cannot, because there is no such file,
/// nothing to open it with, or the program that would open it gives up, the user is told what `name`
/// could not be opened and where it is. That program tells only by its exit status, so the message may come
/// while the window goes on; it does not come once `owner` is gone. An empty address is skipped.
void openOrTellWhere(QWidget* owner, const QString& name, const QString& address);

/// Lets the desktop open an address without waiting to learn whether it did, for a program that ends.
void openAddressAndLeave(const QString& address);

/// The path of a file in the running program's own folder.
QString besideProgram(const QString& name);

/// Starts a program directly, with no command shell and no arguments, and does not wait for it.
[[nodiscard]] bool startProgram(const QString& path);

} // namespace morvask
