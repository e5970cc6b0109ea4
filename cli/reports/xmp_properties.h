// Every property an XMP packet holds, as the XMP toolkit (exempi) reads it:
// the tool's own reading, beside the subset the filter hands a host.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct XmpProperty {
    std::string schema; // the namespace URI: "http://purl.org/dc/elements/1.1/"
    std::string path;   // the toolkit's path: "dc:title[1]", "dc:title[1]/?xml:lang"
    std::string value;
};

// The leaves of the packet's property tree in the toolkit's order, qualifiers included.
// False, with `reason` set to the toolkit's error, when it does not parse.
bool ReadXmpProperties(std::string_view packet, std::vector<XmpProperty>& properties, std::string& reason);

// The toolkit writes a message for each failed parse to std::cerr, which the tool does not
// use (its diagnostics go through stdio and write(2)): called once, before any worker
// starts, so that its reason comes out as the file's warning and nowhere else.
void SilenceXmpToolkit();
