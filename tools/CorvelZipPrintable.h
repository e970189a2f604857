// Stored names as corvelzip prints them: an archive is not to drive the
// terminal (a name holding ESC [ 2 J would clear the screen).
#pragma once

#include <string>

// Text with every byte a terminal could act on shown as \xNN (lower-case
// hex): bytes below 0x20, DEL, the C1 controls U+0080-U+009F and every byte
// that is not part of well-formed UTF-8. Other UTF-8 characters stay as they
// are. A backslash stays as it is too, since Windows writers use it between
// folders: a name that holds the four characters \x1b literally looks like one
// that holds ESC. What is printed is safe, not a reversible encoding.
std::string ZipPrintable(const std::string& Text);
