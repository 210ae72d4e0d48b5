// The maker's web pages that the home page and the recovery frame open, and
// the one-line notice shown at the bottom of both.
#pragma once

#include <QString>

namespace WebPages
{
inline const char* const BOOT_DISK = "https://www.example.com/quenrow/boot-disk";
inline const char* const SUPPORT = "https://www.example.com/quenrow/support";
inline const char* const MANUAL = "https://www.example.com/quenrow/manual";
}  // namespace WebPages

// The maker's one-line notice.
QString MakerNotice();
// "Quenrow Data Recovery v4.0": the application name and the title of the
// main window.
QString ApplicationName();
// "Quenrow Data Recovery": the title of the program's question boxes.
QString ProductName();
