/*
 * Renders each filter call as one line of trace text, its form chosen by the call's id. FormatCall
 * is stateful: an image header stores its fields and row length in TraceState, and the row calls
 * after it use them to know how many bytes to show. One TraceState therefore has to be passed
 * through the calls in the order they were made.
 */
#include "reports/call_format.h"

#include "reports/describe.h"
#include "reports/one_line.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kRowBytesShown = 16;
constexpr size_t kValueBytesShown = 60;

std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

std::string Dec(uint64_t value) { return std::to_string(value); }

std::string ArgsInDecimal(const FhCall& call) {
    std::string text;
    // At most six arguments are shown, even if argCount claims more.
    for (uint32_t i = 0; i < std::min<uint32_t>(call.argCount, 6); ++i) {
        text += " " + Dec(call.args[i]);
    }
    return text;
}

std::string HeaderFields(const GifBitmapHeader& h) {
    return " size=" + Dec(h.size) + " kind=" + Dec(h.kind) + " width=" + Dec(h.width) + " height=" + Dec(h.height) +
        " widthAgain=" + Dec(h.widthAgain) + " bpp=" + Dec(h.bitsPerPixel) + " flags=" + Hex(h.flags) +
        " transparent=" + Dec(h.transparentIndex) + " (planes=" + Dec(h.planes) + " reserved28=" + Dec(h.reserved28) +
        " reserved32=" + Dec(h.reserved32) + " reserved36=" + Dec(h.reserved36) + " reserved44=" + Dec(h.reserved44) +
        ")";
}

std::string RowFields(const uint8_t* row, TraceState& state) {
    // The row is counted even when its length is unknown.
    std::string text = " row " + Dec(state.rows++);
    if (state.header.size == 0) {
        return text + ", length unknown (no image header yet)";
    }
    text += ", " + Dec(state.rowBytes) + (state.rowBytes == 1 ? " byte:" : " bytes:");
    // A row of 20 bytes shows 16 and then an ellipsis; a null row shows its length but no bytes.
    const uint32_t shown = std::min(state.rowBytes, kRowBytesShown);
    for (uint32_t i = 0; i < shown && row != nullptr; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, " %02x", row[i]);
        text += byte;
    }
    return shown < state.rowBytes ? text + " ..." : text;
}

// Document property values can be megabytes long; the trace shows their start.
std::string DocPropText(const FhDocProp& prop) {
    const std::string_view value(prop.value, prop.length);
    size_t cut = std::min(value.size(), kValueBytesShown);
    // Bytes of the form 10xxxxxx continue a character, so the cut moves back to its lead byte: a
    // three-byte character at bytes 59 to 61 moves it from 60 to 59. A value shown whole needs no
    // such step.
    while (cut > 0 && cut < value.size() && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) {
        --cut; // not inside a UTF-8 sequence
    }
    return std::string(prop.name != nullptr ? prop.name : "?") + "[" + Dec(prop.index) + "] \"" +
        OneLine(value.substr(0, cut)) + (cut < value.size() ? "\"... (" + Dec(value.size()) + " bytes)" : "\"");
}

std::string MarkData(const FhCall& call) {
    if (call.data == nullptr) {
        return " null";
    }
    // What data points to depends on the mark: words at offsets 0 and 8 are read for a property,
    // an FhDocProp for a document property; other kinds are shown only as present.
    if (call.args[0] == GF_MARK_PROPERTY) {
        return " record{" + Dec(WordAt(call.data, 0)) + "," + Dec(WordAt(call.data, 8)) + "}";
    }
    if (call.args[0] == FH_MARK_DOC_PROP) {
        const auto* prop = static_cast<const FhDocProp*>(call.data);
        return prop->value != nullptr ? " docprop{" + DocPropText(*prop) + "}" : " docprop{}";
    }
    return " data";
}

} // namespace

uint32_t WordAt(const void* data, size_t offset) {
    uint32_t word = 0;
    std::memcpy(&word, static_cast<const uint8_t*>(data) + offset, sizeof word);
    return word;
}

void TraceState::TakeHeader(const void* data) {
    std::memcpy(&header, data, sizeof header);
    // Rounded up to whole bytes: 5 pixels at 4 bits make (20 + 7) / 8 = 3.
    rowBytes = static_cast<uint32_t>((uint64_t{header.width} * header.bitsPerPixel + 7) / 8);
    rows = 0;
}

std::string FormatCall(const FhCall& call, int16_t answer, TraceState& state) {
    std::string line = call.name != nullptr ? call.name : "SO#" + Dec(call.id);
    switch (call.id) {
        case SO_PUT_CODE:
        case SO_SECTION_KIND:
            return line + " " + Hex(call.args[0]);
        case SO_BREAK:
            return line + ArgsInDecimal(call) + " -> " + std::to_string(answer);
        case SO_IMAGE_HEADER:
            // A null header leaves the state alone, so rows after it are still measured by the
            // previous one.
            if (call.data == nullptr) {
                return line + " null";
            }
            state.TakeHeader(call.data);
            return line + HeaderFields(state.header);
        case SO_ROW_DATA:
            return line + RowFields(static_cast<const uint8_t*>(call.data), state);
        case SO_MARK_BEGIN:
            return line + " " + Hex(call.args[0]) + " " + Dec(call.args[1]) + MarkData(call);
        case SO_MARK_END:
            return line + " " + Hex(call.args[0]) + " " + Dec(call.args[1]);
        case SO_VALUE_DATA:
            return line + " " + Dec(call.args[0]) + " " + Dec(call.args[1]) + " -> " +
                (call.data != nullptr ? Dec(WordAt(call.data, 0)) : "null");
        case SO_EMBED_OPEN:
            return line;
        case SO_ABORT:
            // The cause comes from the state, not the call, so the caller has to set it before
            // formatting an abort.
            return line + ArgsInDecimal(call) + " (" + gfFatalCauseName(static_cast<int>(state.fatalCause)) + ")";
        default:
            return line + ArgsInDecimal(call);
    }
}
