/*
 * Lists an XMP packet's properties as schema, path and value strings, using exempi. A packet
 * passes three gates in turn: the toolkit has started, the tags nest shallowly enough, and the
 * parse succeeds. A failure at any of them, or when the iterator or strings cannot be made, sets
 * the reason and returns false with the list still empty. After that an iterator walks the leaves.
 */
#include "reports/xmp_properties.h"

#include <exempi/xmp.h>
#include <exempi/xmperrors.h>

#include <iostream>
#include <memory>
#include <mutex>
#include <type_traits>

namespace {

// The three deleters let unique_ptr own exempi's handles, so each early return in
// ReadXmpProperties releases whatever was made before it.
struct XmpFree {
    void operator()(XmpPtr xmp) const { xmp_free(xmp); }
};
struct IteratorFree {
    void operator()(XmpIteratorPtr iterator) const { xmp_iterator_free(iterator); }
};
struct StringFree {
    void operator()(XmpStringPtr text) const { xmp_string_free(text); }
};
using Text = std::unique_ptr<std::remove_pointer_t<XmpStringPtr>, StringFree>;

// The first caller starts the toolkit while concurrent callers wait. The result is kept, so a
// failed start is not tried again.
bool ToolkitReady() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = xmp_init(); });
    return ready;
}

// Far deeper than any writer nests XMP, and shallow enough for the toolkit's recursive parser
// on any thread's stack.
constexpr int kMaxDepth = 256;

// Counts open elements without parsing. In "<a><b/></a>" the depth goes to 1, stays there for the
// self-closing b, and returns to 0. 256 open elements pass and the 257th is refused.
bool NestsTooDeep(std::string_view text) {
    int depth = 0;
    for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        const char next = at + 1 < text.size() ? text[at + 1] : '\0';
        if (next == '/') {
            --depth;
        } else if (next != '?' && next != '!') {
            const size_t end = text.find('>', at);
            const bool closesItself = end != std::string_view::npos && end > at && text[end - 1] == '/';
            if (!closesItself && ++depth > kMaxDepth) {
                return true;
            }
        }
    }
    return false;
}

std::string ErrorName(int code) {
    switch (code) {
        case XMPErr_BadXML:
            return "bad XML";
        case XMPErr_BadRDF:
            return "bad RDF";
        case XMPErr_BadXMP:
            return "bad XMP";
        case XMPErr_BadUnicode:
            return "bad Unicode";
        case XMPErr_BadParse:
            return "bad parse";
        case XMPErr_BadSchema:
            return "bad schema";
        case XMPErr_BadValue:
            return "bad value";
        case XMPErr_NoMemory:
            return "no memory";
        default:
            return "error";
    }
}

} // namespace

// A stream without a buffer goes into the bad state, so later writes to std::cerr are dropped for
// the whole process.
void SilenceXmpToolkit() { std::cerr.rdbuf(nullptr); }

bool ReadXmpProperties(std::string_view packet, std::vector<XmpProperty>& properties, std::string& reason) {
    properties.clear();
    if (!ToolkitReady()) {
        reason = "the XMP toolkit could not start";
        return false;
    }
    if (NestsTooDeep(packet)) {
        reason = "nested deeper than " + std::to_string(kMaxDepth) + " elements; not parsed";
        return false;
    }
    const std::unique_ptr<std::remove_pointer_t<XmpPtr>, XmpFree> tree(xmp_new(packet.data(), packet.size()));
    if (!tree) {
        // Read straight after the failed call, before another toolkit call can replace the code.
        const int code = xmp_get_error();
        reason = "the XMP toolkit cannot parse it: " + ErrorName(code) + " (error " + std::to_string(code) + ")";
        return false;
    }
    // Declared after the tree, so it is destroyed first and never outlives what it walks.
    const std::unique_ptr<std::remove_pointer_t<XmpIteratorPtr>, IteratorFree> iterator(
        xmp_iterator_new(tree.get(), nullptr, nullptr, XMP_ITER_JUSTLEAFNODES));
    const Text schema(xmp_string_new()), path(xmp_string_new()), value(xmp_string_new());
    if (!iterator || !schema || !path || !value) {
        reason = "the XMP toolkit ran out of memory";
        return false;
    }
    uint32_t options = 0;
    while (xmp_iterator_next(iterator.get(), schema.get(), path.get(), value.get(), &options)) {
        if (xmp_string_len(path.get()) == 0) {
            continue; // a schema node, not a property
        }
        // The three toolkit strings are refilled at each step, so their text is copied into the
        // property here.
        properties.push_back(
            {xmp_string_cstr(schema.get()), xmp_string_cstr(path.get()), xmp_string_cstr(value.get())});
    }
    return true;
}
