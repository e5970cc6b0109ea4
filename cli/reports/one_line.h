// Text as the tool writes it into a line: valid UTF-8 with no control character in it, whatever
// bytes a file name, a comment or an XMP value holds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The length of the well-formed UTF-8 sequence that begins at text[at] (1 for ASCII), or 0 when
// none does: a stray or missing continuation byte, an overlong form, a surrogate, or a code
// point past U+10FFFF.
size_t Utf8SequenceAt(std::string_view text, size_t at);

// Whether all of `text` is well-formed UTF-8.
bool IsUtf8(std::string_view text);

// `text` with control characters (C0, DEL and C1), the backslash, and every byte that is not part of
// well-formed UTF-8 as escapes (\n, \t, \x1b, \xff, \\), so that a value keeps to one line and
// the line stays UTF-8; other characters, accented letters and all, as they are.
std::string OneLine(std::string_view text);
