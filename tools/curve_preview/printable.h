#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text from a curve file or a path, made safe to show: a terminal must never receive a control
// byte from a hostile file, and an SVG must never hold a byte its XML parser rejects.

// The length of the printable character that starts at text[at]: 1 for printable ASCII, 2 to 4
// for a well-formed UTF-8 sequence of a character that shows as itself; 0 for a control byte
// (C0, DEL, C1), a byte that does not begin well-formed UTF-8, and the invisible characters that
// reorder or hide the text around them (bidirectional controls, zero-width marks, the byte-order
// mark, line and paragraph separators).
std::size_t printable_length(std::string_view text, std::size_t at);

// The text with every byte that is not part of a printable character written as \xNN, and a
// backslash as \\, so that what is shown reads back to the bytes it came from. At most `longest`
// characters are shown; "..." marks a cut.
std::string escaped(std::string_view text, std::size_t longest = std::string_view::npos);
