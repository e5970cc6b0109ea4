// Cutting a packet that does not parse whole into pieces that may. Plain text
// scanning: it only has to find element boundaries well enough that exempi,
// which judges every piece, gets a fair chance at each.
#include <set>
#include <string>

#include "xmp_packet.h"

namespace fh::xmp {

namespace {

constexpr std::string_view kRdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr size_t npos = std::string_view::npos;
// Elements never closed make every search for their end run to the end of the
// text; this bounds the scanning of one packet, in bytes.
constexpr size_t kScanBudgetPerByte = 8;
constexpr size_t kScanBudgetBase = 64 * 1024;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsNameEnd(char c) { return IsSpace(c) || c == '>' || c == '/'; }

// Past the '>' that closes the tag opened at `open`, quotes respected; npos
// when the tag is cut short or holds a '<'.
size_t TagEnd(std::string_view text, size_t open) {
    char quote = 0;
    for (size_t i = open + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        } else if (c == '<') {
            return npos;
        }
    }
    return npos;
}

bool SelfClosing(std::string_view text, size_t end) { return end >= 2 && text[end - 2] == '/'; }

// "<dc:title xml:lang=..." at `open` -> "dc:title".
std::string_view ElementName(std::string_view text, size_t open) {
    size_t i = open + 1;
    while (i < text.size() && !IsNameEnd(text[i])) ++i;
    return text.substr(open + 1, i - open - 1);
}

// Whether a tag of `name` starts at `at`, "<name" or "</name" as `prefix` says.
bool TagOf(std::string_view text, size_t at, std::string_view prefix, std::string_view name) {
    const size_t after = at + prefix.size() + name.size();
    return text.substr(at, prefix.size()) == prefix && text.substr(at + prefix.size(), name.size()) == name &&
        after < text.size() && IsNameEnd(text[after]);
}

// Past the end tag that closes the element opened at `open`, elements of the
// same name nested inside it counted; npos when it is never closed, or when
// `budget` (bytes that may still be scanned) runs out.
size_t ElementEnd(std::string_view text, size_t open, size_t& budget) {
    const std::string_view name = ElementName(text, open);
    size_t at = TagEnd(text, open);
    if (at == npos || SelfClosing(text, at)) return at;
    for (int depth = 1;;) {
        const size_t from = at;
        at = text.find('<', at);
        if (at == npos) return npos;
        if (TagOf(text, at, "</", name)) {
            at = text.find('>', at);
            if (at == npos) return npos;
            ++at;
            if (--depth == 0) return at;
        } else if (TagOf(text, at, "<", name)) {
            const size_t end = TagEnd(text, at);
            if (end == npos) return npos;
            if (!SelfClosing(text, end)) ++depth;
            at = end;
        } else {
            ++at;
        }
        if (at - from >= budget) {
            budget = 0;
            return npos;
        }
        budget -= at - from;
    }
}

// Past a comment, processing instruction or stray end tag at `at`, or `at`
// itself when an element starts there.
size_t SkipNonElement(std::string_view text, size_t at) {
    const auto past = [&](std::string_view close) {
        const size_t found = text.find(close, at);
        return found == npos ? text.size() : found + close.size();
    };
    if (text.substr(at, 4) == "<!--") return past("-->");
    if (text.substr(at, 2) == "<?" || text.substr(at, 2) == "<!") return past(">");
    if (text.substr(at, 2) == "</") return past(">");
    return at;
}

} // namespace

bool NestsDeeperThan(std::string_view text, int limit) {
    int depth = 0;
    for (size_t at = text.find('<'); at != npos; at = text.find('<', at)) {
        const size_t next = SkipNonElement(text, at);
        if (next != at) {
            if (text.substr(at, 2) == "</") --depth;
            at = next;
            continue;
        }
        const size_t end = TagEnd(text, at);
        if (end == npos) return false; // not well-formed: the parser stops here
        if (!SelfClosing(text, end) && ++depth > limit) return true;
        at = end;
    }
    return false;
}

Salvage::Salvage(std::string_view packet)
    : text_(packet), budget_(kScanBudgetPerByte * packet.size() + kScanBudgetBase) {
    constexpr std::string_view kXmlns = "xmlns:";
    for (size_t at = text_.find(kXmlns); at != npos; at = text_.find(kXmlns, at + 1)) {
        const size_t nameStart = at + kXmlns.size();
        const size_t equals = text_.find('=', nameStart);
        if (equals == npos) break;
        const std::string_view prefix = text_.substr(nameStart, equals - nameStart);
        const size_t quoteAt = equals + 1;
        if (prefix.empty() || prefix.find_first_of(" \t\r\n<>\"'") != npos || quoteAt >= text_.size()) continue;
        const char quote = text_[quoteAt];
        if (quote != '"' && quote != '\'') continue;
        const size_t close = text_.find(quote, quoteAt + 1);
        if (close == npos) break;
        const std::string_view uri = text_.substr(quoteAt + 1, close - quoteAt - 1);
        if (uri.find('<') != npos || declarations_.count(prefix) != 0) continue;
        if (uri == kRdfNamespace && rdf_.empty()) rdf_ = prefix;
        declarations_.emplace(
            prefix, " xmlns:" + std::string(prefix) + "=" + std::string(text_.substr(quoteAt, close - quoteAt + 1)));
    }
    if (rdf_.empty()) {
        rdf_ = "rdf";
        declarations_.emplace("rdf", " xmlns:rdf='" + std::string(kRdfNamespace) + "'");
    }
}

std::vector<std::string_view> Salvage::Descriptions() {
    const std::string open = "<" + rdf_ + ":Description";
    std::vector<std::string_view> found;
    size_t at = text_.find(open);
    while (at != npos) {
        if (!TagOf(text_, at, "<", rdf_ + ":Description")) {
            at = text_.find(open, at + 1);
            continue;
        }
        const size_t end = ElementEnd(text_, at, budget_);
        const size_t next = text_.find(open, at + 1);
        const size_t stop = end != npos ? end : (next != npos ? next : text_.size());
        found.push_back(text_.substr(at, stop - at));
        at = end != npos ? text_.find(open, end) : next;
    }
    return found;
}

std::string Salvage::Closed(std::string_view description) const {
    std::vector<std::string_view> open;
    size_t complete = 0; // past the last complete tag
    for (size_t at = description.find('<'); at != npos; at = description.find('<', at)) {
        if (description.substr(at, 4) == "<!--" || description.substr(at, 2) == "<?") {
            const size_t end = description.find(description[at + 1] == '!' ? "-->" : "?>", at);
            if (end == npos) break;
            at = complete = description.find('>', end) + 1;
            continue;
        }
        const size_t end = TagEnd(description, at);
        if (end == npos) break; // cut inside the tag
        if (description[at + 1] == '/') {
            if (open.empty() || ElementName(description, at + 1) != open.back()) return {};
            open.pop_back();
        } else if (!SelfClosing(description, end)) {
            open.push_back(ElementName(description, at));
        }
        at = complete = end;
    }
    if (open.empty()) return {};
    std::string whole(description.substr(0, complete));
    for (auto name = open.rbegin(); name != open.rend(); ++name) whole += "</" + std::string(*name) + ">";
    return whole;
}

std::vector<std::string> Salvage::Properties(std::string_view description) {
    std::vector<std::string> pieces;
    const size_t bodyStart = TagEnd(description, 0);
    if (bodyStart == npos) return pieces; // its attributes cannot be told apart
    if (SelfClosing(description, bodyStart)) {
        pieces.emplace_back(description.substr(0, bodyStart));
        return pieces;
    }
    // The start tag alone, closed at once, carries the attribute properties.
    pieces.push_back(std::string(description.substr(0, bodyStart - 1)) + "/>");

    const std::string bare = "<" + rdf_ + ":Description " + rdf_ + ":about=''>";
    const std::string close = "</" + rdf_ + ":Description>";
    for (size_t at = description.find('<', bodyStart); at != npos; at = description.find('<', at)) {
        const size_t next = SkipNonElement(description, at);
        if (next != at) {
            at = next;
            continue;
        }
        // A Description here is the value of a property left open: no property itself.
        const bool nested = TagOf(description, at, "<", rdf_ + ":Description");
        const size_t end = nested ? npos : ElementEnd(description, at, budget_);
        if (end == npos) {
            // Never closed: step into it, so that what follows its broken end still counts.
            at = TagEnd(description, at);
            if (at == npos) break;
            continue;
        }
        pieces.push_back(bare + std::string(description.substr(at, end - at)) + close);
        at = end;
    }
    return pieces;
}

std::string Salvage::Packet(std::string_view description) const {
    // Only the prefixes the piece names are declared: a parse registers every
    // namespace it is given, and a packet may declare thousands.
    std::set<std::string_view> used = {rdf_};
    const auto use = [&](std::string_view qualified) {
        const size_t colon = qualified.find(':');
        if (colon != npos && colon > 0) used.insert(qualified.substr(0, colon));
    };
    for (size_t at = description.find('<'); at != npos; at = description.find('<', at + 1)) {
        const size_t end = TagEnd(description, at);
        if (end == npos || description[at + 1] == '/' || description[at + 1] == '!' || description[at + 1] == '?')
            continue;
        const std::string_view name = ElementName(description, at);
        use(name);
        // Attribute names: what stands before each '=' outside quotes.
        size_t i = at + 1 + name.size();
        while (i < end) {
            while (i < end && IsSpace(description[i])) ++i;
            const size_t nameStart = i;
            while (i < end && description[i] != '=' && !IsNameEnd(description[i])) ++i;
            use(description.substr(nameStart, i - nameStart));
            while (i < end && description[i] != '"' && description[i] != '\'' && !IsSpace(description[i])) ++i;
            if (i < end && (description[i] == '"' || description[i] == '\'')) {
                const size_t close = description.find(description[i], i + 1);
                i = close == npos || close > end ? end : close + 1;
            }
        }
    }
    std::string declared;
    for (std::string_view prefix : used)
        if (const auto found = declarations_.find(prefix); found != declarations_.end()) declared += found->second;
    return "<x:xmpmeta xmlns:x='adobe:ns:meta/'><" + rdf_ + ":RDF" + declared + ">" + std::string(description) + "</" +
        rdf_ + ":RDF></x:xmpmeta>";
}

} // namespace fh::xmp
