// The document properties of a packet, read with exempi. exempi reports a
// failure as a false result; its error code (xmp_get_error) is per thread and
// not cleared on success, so the results alone decide here.
#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>

#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <type_traits>

#include "xmp_packet.h"

namespace fh::xmp {

namespace {

struct PropertyDef {
    FhDocPropId property;
    const char* schema;
    const char* localName;
    const char* name;
};

// Report order, which is FhDocPropId order.
const PropertyDef kProperties[] = {
    {FH_DOCPROP_TITLE, NS_DC, "title", "dc:title"},
    {FH_DOCPROP_DESCRIPTION, NS_DC, "description", "dc:description"},
    {FH_DOCPROP_CREATOR, NS_DC, "creator", "dc:creator"},
    {FH_DOCPROP_SUBJECT, NS_DC, "subject", "dc:subject"},
    {FH_DOCPROP_RIGHTS, NS_DC, "rights", "dc:rights"},
    {FH_DOCPROP_CREATOR_TOOL, NS_XAP, "CreatorTool", "xmp:CreatorTool"},
    {FH_DOCPROP_CREATE_DATE, NS_XAP, "CreateDate", "xmp:CreateDate"},
    {FH_DOCPROP_MODIFY_DATE, NS_XAP, "ModifyDate", "xmp:ModifyDate"},
};
static_assert(std::size(kProperties) == FH_DOCPROP_COUNT);

struct XmpFree {
    void operator()(XmpPtr xmp) const { xmp_free(xmp); }
};
using Tree = std::unique_ptr<std::remove_pointer_t<XmpPtr>, XmpFree>;

struct XmpStringFree {
    void operator()(XmpStringPtr s) const { xmp_string_free(s); }
};
using XmpText = std::unique_ptr<std::remove_pointer_t<XmpStringPtr>, XmpStringFree>;

bool Started() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = xmp_init(); });
    return ok;
}

// exempi writes the toolkit's message for every failed parse to std::cerr; a
// format library prints nothing, so the stream is muted around our parses
// (serialised, so that two of them cannot restore each other's buffer).
std::mutex parseLock;

// What salvaging one broken packet may hand to the parser: bytes, and pieces
// (writers keep to a few dozen properties).
constexpr size_t kParseBudgetPerByte = 4;
constexpr size_t kParseBudgetBase = 1024 * 1024;
constexpr size_t kMaxSalvagedPieces = 4096;

// Far deeper than any writer nests XMP, and shallow enough for any thread's stack.
constexpr int kMaxDepth = 256;

Tree Parse(std::string_view text) {
    if (NestsDeeperThan(text, kMaxDepth)) return nullptr;
    Tree tree(xmp_new_empty());
    if (!tree) return nullptr;
    bool ok = false;
    {
        const std::lock_guard<std::mutex> hold(parseLock);
        std::streambuf* const saved = std::cerr.rdbuf(nullptr);
        ok = xmp_parse(tree.get(), text.data(), text.size());
        std::cerr.rdbuf(saved);
    }
    return ok ? std::move(tree) : nullptr;
}

// The values of one property as a viewer shows them: a simple value; a
// language alternative's "x-default" item, else its first; each simple item of
// a sequence or bag. Structures and empty values give nothing.
std::vector<std::string> ValuesOf(XmpPtr tree, const PropertyDef& def) {
    std::vector<std::string> values;
    const XmpText text(xmp_string_new());
    if (!text) return values;
    uint32_t bits = 0;
    if (!xmp_get_property(tree, def.schema, def.localName, text.get(), &bits)) return values;
    const auto keep = [&] {
        if (xmp_string_len(text.get()) > 0)
            values.emplace_back(xmp_string_cstr(text.get()), xmp_string_len(text.get()));
    };
    if (XMP_IS_PROP_SIMPLE(bits)) {
        keep();
    } else if (XMP_IS_ARRAY_ALT(bits)) {
        uint32_t itemBits = 0;
        if (xmp_get_localized_text(tree, def.schema, def.localName, "", "x-default", nullptr, text.get(), nullptr) ||
            (xmp_get_array_item(tree, def.schema, def.localName, 1, text.get(), &itemBits) &&
             XMP_IS_PROP_SIMPLE(itemBits)))
            keep();
    } else if (XMP_IS_PROP_ARRAY(bits)) {
        uint32_t itemBits = 0;
        for (int32_t i = 1; xmp_get_array_item(tree, def.schema, def.localName, i, text.get(), &itemBits); ++i)
            if (XMP_IS_PROP_SIMPLE(itemBits)) keep();
    }
    return values;
}

} // namespace

bool ReadDocValues(std::string_view packet, PacketValues& out) {
    out = {};
    if (!Started()) return false;
    std::vector<Tree> trees;
    if (Tree whole = Parse(packet)) {
        out.parsedWhole = true;
        trees.push_back(std::move(whole));
    } else {
        Salvage salvage(packet);
        // Every piece is parsed with all the packet's namespace declarations:
        // this bounds what a packet of many small pieces may cost.
        size_t budget = kParseBudgetPerByte * packet.size() + kParseBudgetBase;
        size_t pieces = 0;
        const auto salvaged = [&](std::string_view piece) {
            const std::string wrapped = salvage.Packet(piece);
            if (wrapped.size() > budget || ++pieces > kMaxSalvagedPieces) {
                budget = 0;
                return false;
            }
            budget -= wrapped.size();
            Tree tree = Parse(wrapped);
            if (tree) trees.push_back(std::move(tree));
            return bool(tree);
        };
        for (std::string_view description : salvage.Descriptions()) {
            if (salvaged(description)) continue;
            if (const std::string closed = salvage.Closed(description); !closed.empty() && salvaged(closed)) continue;
            for (const std::string& piece : salvage.Properties(description)) salvaged(piece);
        }
    }
    // A property comes whole from the first tree that has a value for it.
    for (const PropertyDef& def : kProperties) {
        for (const Tree& tree : trees) {
            std::vector<std::string> values = ValuesOf(tree.get(), def);
            if (values.empty()) continue;
            for (std::string& value : values) out.values.push_back({def.property, def.name, std::move(value)});
            break;
        }
    }
    return true;
}

} // namespace fh::xmp
