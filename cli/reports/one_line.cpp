/*
 * Turns arbitrary bytes into text that fits on one line. Utf8SequenceAt is the base: it measures
 * the well-formed sequence at a position, or answers 0, and both IsUtf8 and OneLine step through
 * their text by that length. IsUtf8 stops at the first 0, while OneLine escapes the offending byte
 * and carries on. No state is kept between calls.
 */
#include "reports/one_line.h"

#include <cstdint>
#include <cstdio>

// Needs at < text.size(), since the lead byte is read unchecked; both loops here ensure it.
size_t Utf8SequenceAt(std::string_view text, size_t at) {
    const auto lead = static_cast<uint8_t>(text[at]);
    if (lead < 0x80) {
        return 1;
    }
    // The continuation count, and the range of the first continuation byte that rules out
    // overlong forms, surrogates and code points past U+10FFFF.
    size_t more = 0;
    uint8_t low = 0x80, high = 0xBF;
    // C0 and C1 are left out because they could only begin overlong forms, so they fall through to
    // 0 like a stray continuation byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // Cannot wrap, as at is below the size. With E2 82 at the end of the text, 1 byte remains but
    // 2 are needed, so the answer is 0.
    if (text.size() - at - 1 < more) {
        return 0;
    }
    for (size_t k = 1; k <= more; ++k) {
        const auto byte = static_cast<uint8_t>(text[at + k]);
        if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xBF)) {
            return 0;
        }
    }
    return more + 1;
}

bool IsUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const size_t length = Utf8SequenceAt(text, i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

namespace {

// Taking uint8_t keeps this at two hex digits; a negative char would be widened and print more.
void EscapeByte(std::string& line, uint8_t byte) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02x", byte);
    line += escape;
}

// U+0080 to U+009F, two bytes in UTF-8 (C2 80 to C2 9F): terminals act on some of them as on
// the C0 controls.
bool IsC1Control(std::string_view text, size_t at, size_t length) {
    return length == 2 && static_cast<uint8_t>(text[at]) == 0xC2 && static_cast<uint8_t>(text[at + 1]) <= 0x9F;
}

} // namespace

std::string OneLine(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        const auto byte = static_cast<uint8_t>(c);
        const size_t length = Utf8SequenceAt(text, i);
        if (length == 0 || IsC1Control(text, i, length)) {
            // A malformed sequence gives up just its first byte, so that decoding can resume at
            // the next one: FF 41 becomes \xff followed by A. A C1 control has both its bytes
            // escaped, C2 9B as \xc2\x9b.
            for (size_t k = 0; k < (length == 0 ? 1 : length); ++k) {
                EscapeByte(line, static_cast<uint8_t>(text[i + k]));
            }
            i += length == 0 ? 1 : length;
            continue;
        }
        if (length > 1) {
            line.append(text.substr(i, length));
            i += length;
            continue;
        }
        switch (c) {
            case '\n':
                line += "\\n";
                break;
            case '\r':
                line += "\\r";
                break;
            case '\t':
                line += "\\t";
                break;
            // Doubled so that a backslash and an n in the input stay distinct from an escaped
            // newline.
            case '\\':
                line += "\\\\";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    EscapeByte(line, byte);
                } else {
                    line += c;
                }
        }
        ++i;
    }
    return line;
}
