// The format-utility library's XMP work behind XMPSPutDocPropsImp: the packet
// text to the values a viewer shows, and, for a packet that does not parse
// whole, the pieces of it that may parse on their own.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "giffilter/filterhost.h"

namespace fh::xmp {

// One value to report, in report order.
struct DocValue {
    FhDocPropId property;
    const char* name; // "dc:title", static
    std::string text;
};

struct PacketValues {
    bool parsedWhole = false; // false: the values come from salvaged pieces, if any
    std::vector<DocValue> values;
};

// Parses `packet` with exempi, whole or else piece by piece. False when exempi
// cannot be started.
bool ReadDocValues(std::string_view packet, PacketValues& out);

// Whether elements nest more than `limit` deep anywhere in `text`. The parser
// recurses once per level, so such text would take it past the stack's end.
bool NestsDeeperThan(std::string_view text, int limit);

// Cuts a broken packet into rdf:Description elements, each made a packet of
// its own. Writers keep each schema in its own Description, so one bad value
// need not cost the other schemas; a Description cut short is closed, and one
// that is broken otherwise is cut again into one Description per property.
class Salvage {
public:
    explicit Salvage(std::string_view packet);

    // Each top-level rdf:Description; one left open runs to the next or to the end.
    std::vector<std::string_view> Descriptions();
    // `description` cut short, made whole: cut after its last complete tag
    // (a value cut off is not worth showing) and closed. Empty when nothing was
    // left open, or when an end tag does not match what it closes.
    std::string Closed(std::string_view description) const;
    // One Description per piece of `description`: its start tag with the
    // properties held as attributes, then each complete property element.
    std::vector<std::string> Properties(std::string_view description);
    // A Description wrapped as a packet, with the namespaces it names declared as the original did.
    std::string Packet(std::string_view description) const;

private:
    std::string_view text_;
    std::string rdf_; // prefix bound to the RDF namespace, "rdf" if none is
    // " xmlns:p='uri'" for every prefix declared in the packet, first binding wins.
    std::map<std::string, std::string, std::less<>> declarations_;
    size_t budget_; // bytes the searches for element ends may still scan
};

} // namespace fh::xmp
