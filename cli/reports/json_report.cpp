/*
 * Builds the JSON output: a record for a file with its images and extensions, lists of notes and
 * XMP properties, and a record for a single filter call. FileJson joins the filter's document, the
 * file's blocks and the FileReport, so failures, warnings and grade must be in the report before
 * it runs. Facts that cannot be had are mostly written as null, while keys such as "error",
 * "abortCode" and "cut" appear only when they apply. Only CallJson carries something from one call
 * to the next, in the TraceState it is handed. JsonLine turns a finished value into text.
 */
#include "reports/json_report.h"

#include "reports/describe.h"
#include "reports/file_name_json.h"
#include "reports/hex_text.h"

using json = JsonObject;

namespace {

// The properties that hold a list (dc:creator's sequence, dc:subject's bag) are arrays even with one value.
bool IsList(uint32_t property) { return property == FH_DOCPROP_CREATOR || property == FH_DOCPROP_SUBJECT; }

// An image without properties gives null, not an empty object.
json DocPropsJson(const FhImage& image) {
    if (image.docPropCount == 0) {
        return nullptr;
    }
    json props = json::object();
    for (uint32_t i = 0; i < image.docPropCount; ++i) {
        const FhDocProp& prop = image.docProps[i];
        const std::string name = prop.name != nullptr ? prop.name : "?";
        // The length counts only when there is a value; with a null value both the pointer and the
        // length are replaced, giving an empty string.
        std::string value(prop.value != nullptr ? prop.value : "", prop.value != nullptr ? prop.length : 0);
        if (IsList(prop.property)) {
            // A name seen for the first time makes a null entry, which push_back turns into an
            // array. Two creators A and B therefore become ["A","B"], and one alone becomes ["A"].
            props[name].push_back(std::move(value));
        } else {
            // A second property of the same name replaces the first.
            props[name] = std::move(value);
        }
    }
    return props;
}

// Tests in the same order as DescribeEnding, but answers with one of four fixed words. The numbers
// are left to "rowsDelivered" and "abortCode", so a reader can compare the word as it is.
std::string EndingWord(const FhImage& image) {
    if (image.abortCode != 0) {
        return "aborted";
    }
    if (EndedEarly(image)) {
        return "early";
    }
    switch (image.endBreak) {
        case GF_BREAK_NEXT_IMAGE:
            return "next image";
        case GF_BREAK_END_OF_FILE:
            return "end of file";
        default:
            return "early"; // every row came, but no break ended the section
    }
}

// The separator goes in once there is text before it: "a" and "b" give "a; b", and a single
// message stays as it is.
std::string Joined(const std::vector<std::string>& messages) {
    std::string text;
    for (const std::string& message : messages) {
        text += (text.empty() ? "" : "; ") + message;
    }
    return text;
}

// The JSON library makes an object of a braced list when each element is a pair that starts with a
// string. An element of another shape would turn the whole result into an array.
json HeaderJson(const GifBitmapHeader& h) {
    return {{"size", h.size},
            {"kind", h.kind},
            {"width", h.width},
            {"height", h.height},
            {"widthAgain", h.widthAgain},
            {"planes", h.planes},
            {"bitsPerPixel", h.bitsPerPixel},
            {"reserved28", h.reserved28},
            {"reserved32", h.reserved32},
            {"reserved36", h.reserved36},
            {"flags", h.flags},
            {"reserved44", h.reserved44},
            {"transparentIndex", h.transparentIndex}};
}

// Routines whose last argument is the address `data` holds.
bool LastArgIsData(uint16_t id) {
    return id == SO_IMAGE_HEADER || id == SO_ROW_DATA || id == SO_MARK_BEGIN || id == SO_VALUE_DATA ||
        id == SO_EMBED_OPEN;
}

} // namespace

json ImageJson(const FhImage& image, const GfdImage* placement) {
    const GifBitmapHeader& h = image.header;
    // Asks for the field only when there is a placement and otherwise gives null, so these keys
    // are present in either case. Both branches are wrapped in json because the conditional needs
    // one type.
    const auto placed = [placement](auto field) {
        return placement != nullptr ? json(field(*placement)) : json(nullptr);
    };
    json object = {
        {"width", h.width},
        {"height", h.height},
        {"left", placed([](const GfdImage& p) { return p.left; })},
        {"top", placed([](const GfdImage& p) { return p.top; })},
        {"delay", placed([](const GfdImage& p) { return p.delay; })},
        {"disposal", placed([](const GfdImage& p) { return p.disposal; })},
        {"bitsPerPixel", h.bitsPerPixel},
        {"paletteEntries", image.paletteSize},
        {"transparentIndex", HasTransparency(image) ? json(h.transparentIndex) : json(nullptr)},
        {"ended", EndingWord(image)},
        {"rowsDelivered", image.rowsDelivered},
        {"xmp", DocPropsJson(image)},
        // From the descriptor; the filter's rows arrive in display order either way.
        {"interlaced", placed([](const GfdImage& p) { return p.interlaced != 0; })},
        {"minCodeSize", placed([](const GfdImage& p) { return p.minCodeSize; })},
        {"localTable",
         placement != nullptr && placement->hasLocalTable
             ? json{{"entries", placement->localTableEntries}, {"sorted", placement->localTableSorted != 0}}
             : json(nullptr)},
        {"damage", DamageJson(image.damage)},
    };
    // Absent unless the image was aborted, so the key's presence alone tells of an abort.
    if (image.abortCode != 0) {
        object["abortCode"] = image.abortCode;
    }
    if (image.hasEmbeddedXmp) {
        object["xmpPacket"] = {{"offset", image.xmpPos}, {"length", image.xmpLen}};
    }
    return object;
}

// The raw flags go out beside the two bits that are spelled out, so that other bits set in them
// can still be seen. The end is likewise given both as a name and as its number.
json DamageJson(const GfDamage& damage) {
    return {
        {"end", gfCodeEndName(static_cast<int>(damage.end))},
        {"endNumber", damage.end},
        {"endPixel", damage.endPixel},
        {"endRow", damage.endRow},
        {"pixelsFromData", damage.pixelsFromData},
        {"beyondTable", damage.beyondTable},
        {"flags", damage.flags},
        {"codesFollow", (damage.flags & GF_DAMAGE_CODES_FOLLOW) != 0},
        {"dataFollows", (damage.flags & GF_DAMAGE_DATA_FOLLOWS) != 0},
    };
}

json NotesJson(const std::vector<GfNote>& notes) {
    // Starts as an explicit array, since a default value would print as null rather than [] when
    // there are no notes.
    json list = json::array();
    for (const GfNote& note : notes) {
        list.push_back({{"kind", gfNoteKindName(static_cast<int>(note.kind))},
                        {"kindNumber", note.kind},
                        {"position", note.position}});
    }
    return list;
}

json ExtensionJson(const GfdExtension& extension) {
    json object = {{"position", extension.position}};
    // Shared by the three kinds that carry an identifier and an authentication code, so that they
    // differ in "type" alone.
    const auto application = [&](const char* type) {
        object["type"] = type;
        object["identifier"] = IdentifierOf(extension);
        object["authCode"] = AuthCodeOf(extension);
        object["size"] = extension.size;
    };
    switch (extension.kind) {
        case GFD_EXTENSION_GRAPHIC_CONTROL:
            object["type"] = "graphicControl";
            object["delay"] = extension.delay;
            object["disposal"] = extension.disposal;
            // Null stands for no transparency; the negative marker of the extension does not reach
            // the output.
            object["transparentIndex"] =
                extension.transparentIndex >= 0 ? json(extension.transparentIndex) : json(nullptr);
            break;
        case GFD_EXTENSION_COMMENT:
            object["type"] = "comment";
            object["text"] = TextOf(extension);
            break;
        case GFD_EXTENSION_PLAIN_TEXT:
            object["type"] = "plainText";
            object["text"] = TextOf(extension);
            break;
        case GFD_EXTENSION_APPLICATION:
            application("application");
            break;
        case GFD_EXTENSION_ICC_PROFILE:
            application("iccProfile");
            break;
        case GFD_EXTENSION_XMP:
            application("xmp");
            break;
        case GFD_EXTENSION_UNKNOWN:
            object["type"] = "unknown";
            object["label"] = extension.label;
            object["size"] = extension.size;
            break;
    }
    // Written only when true: a missing "cut" means that the block is whole.
    if (extension.cut) {
        object["cut"] = true;
    }
    return object;
}

// Both `doc` and `blocks` may be null, as for an input that could not be opened; the record then
// still has its name, verdict, errors and the usual keys, with nulls, zero or empty lists for
// values. `checksums` is indexed by the image's place in doc->images.
json FileJson(const std::string& path, const FhDocument* doc, const FileDocument* blocks, const FileReport& report,
              const ReportDetail& detail, const std::vector<std::string>& checksums) {
    json object;
    AddFileName(object, path);
    object["ok"] = !report.Failed();
    object["grade"] = GradeName(report.GetGrade());
    if (report.Failed()) {
        object["error"] = Joined(report.Failures());
    }
    if (!report.Warnings().empty()) {
        object["warnings"] = report.Warnings();
    }
    // Given even when the file was refused, as it tells why the facts below are null.
    object["openStatus"] = doc != nullptr ? json(doc->openStatus) : json(nullptr);
    // The one test that decides whether the facts are filled in. `info` is null whenever it fails,
    // and `doc` and `blocks` may be dereferenced without a further check wherever it holds.
    const bool opened = doc != nullptr && blocks != nullptr && blocks->GivesDocument(doc->openStatus);
    const GfdInfo* info = opened ? &blocks->Info() : nullptr;
    const auto known = [info](auto fact) { return info != nullptr ? json(fact(*info)) : json(nullptr); };
    object["version"] = known([](const GfdInfo& i) { return std::string(i.version, 3); });
    object["canvas"] = known([](const GfdInfo& i) {
        return json{{"width", i.canvasWidth}, {"height", i.canvasHeight}};
    });
    object["colourResolution"] = known([](const GfdInfo& i) { return i.colourResolution; });
    object["aspectRatio"] = known([](const GfdInfo& i) { return i.aspectRatio; });
    object["background"] = known([](const GfdInfo& i) {
        const uint8_t* rgb = i.backgroundColour;
        return json{{"index", i.backgroundIndex},
                    {"colour", i.hasBackgroundColour ? json{rgb[0], rgb[1], rgb[2]} : json(nullptr)}};
    });
    object["globalTable"] = known([](const GfdInfo& i) {
        return i.hasGlobalTable ? json{{"entries", i.globalTableEntries}, {"sorted", i.globalTableSorted != 0}}
                                : json(nullptr);
    });
    // Null covers both a file that did not open and one without a loop count; 0 is a real value
    // and means forever.
    object["loopCount"] = opened && blocks->Info().hasLoopCount ? json(blocks->Info().loopCount) : json(nullptr);
    if (detail.extensions) {
        json extensions = json::array();
        // Depends on `blocks` alone and not on `opened`, so the extensions of a file the filter
        // refused are listed as well.
        for (uint32_t k = 0; blocks != nullptr && k < blocks->Info().extensionCount; ++k) {
            extensions.push_back(ExtensionJson(blocks->Extension(k)));
        }
        object["extensions"] = std::move(extensions);
    }
    json images = json::array();
    if (opened) {
        for (uint32_t i = 0; i < doc->imageCount; ++i) {
            // A section that stopped before its header has nothing to describe; it is named in "error".
            const FhImage& image = doc->images[i];
            if (image.header.size == 0) {
                continue;
            }
            // Images left out by the selection do not renumber the rest: with frames 1 and 3
            // chosen, "index" reads 1 and 3.
            if (!detail.frames.Selects(i)) {
                continue;
            }
            json one = {{"index", i}};
            // Adds the image's keys to the object that already holds "index". PlacementOf may give
            // null, which ImageJson writes as null fields.
            one.update(ImageJson(image, blocks->PlacementOf(image)));
            if (detail.palette) {
                json palette = json::array();
                // Stops at 256 entries whatever paletteSize says, as PaletteLine does; each entry
                // becomes an array of three numbers, such as [255,0,0].
                for (uint32_t e = 0; e < image.paletteSize && e < 256; ++e) {
                    palette.push_back({image.palette[e * 3], image.palette[e * 3 + 1], image.palette[e * 3 + 2]});
                }
                one["palette"] = std::move(palette);
            }
            if (detail.checksum) {
                // A missing or empty checksum becomes null, so a shorter `checksums` is allowed.
                one["sha256"] = i < checksums.size() && !checksums[i].empty() ? json(checksums[i]) : json(nullptr);
            }
            images.push_back(std::move(one));
        }
    }
    object["imageCount"] = opened ? ShownImages(*doc) : 0; // the file's, whatever detail.frames shows
    // Hundredths of a second times 10 are milliseconds: 150 gives 1500. Like the image count, this
    // covers the whole file and not just the selected frames.
    object["durationMs"] = opened ? json(DurationHundredths(*doc, *blocks) * 10) : json(nullptr);
    object["bytesAfterTrailer"] = known([](const GfdInfo& i) { return i.bytesAfterTrailer; });
    object["images"] = std::move(images);
    return object;
}

// A list and not an object keyed by path, so repeated paths all stay and the order is kept.
json XmpPropertiesJson(const std::vector<XmpProperty>& properties) {
    json list = json::array();
    for (const XmpProperty& property : properties) {
        list.push_back({{"schema", property.schema}, {"path", property.path}, {"value", property.value}});
    }
    return list;
}

// Calls must be passed in the order they were made and with the same `state`, because a row's
// length and number come from what earlier calls left there.
json CallJson(const FhCall& call, int16_t answer, TraceState& state) {
    json object = {{"call", call.name != nullptr ? call.name : "SO#" + std::to_string(call.id)}};
    json args = json::array();
    // At most 6 arguments are read, and the last one is dropped when it is only the address of
    // `data`: a row call with 3 arguments lists 2. The test for argCount above 0 keeps the
    // unsigned subtraction from wrapping round to a huge count.
    const uint32_t count = std::min<uint32_t>(call.argCount, 6) - (LastArgIsData(call.id) && call.argCount > 0 ? 1 : 0);
    for (uint32_t i = 0; i < count; ++i) {
        args.push_back(call.args[i]);
    }
    object["args"] = std::move(args);
    switch (call.id) {
        case SO_BREAK:
            object["answer"] = answer;
            break;
        case SO_IMAGE_HEADER:
            if (call.data == nullptr) {
                object["header"] = nullptr;
                break;
            }
            // Has to come before HeaderJson, which reads the header from `state`; later row calls
            // depend on it too.
            state.TakeHeader(call.data);
            object["header"] = HeaderJson(state.header);
            break;
        case SO_ROW_DATA:
            // The number moves on even when the row's data turns out to be null, so later rows
            // keep their places.
            object["row"] = state.rows++;
            // Without a header before it the row's length is unknown.
            object["data"] = call.data != nullptr && state.header.size != 0
                ? json(HexBytes(static_cast<const uint8_t*>(call.data), state.rowBytes))
                : json(nullptr);
            break;
        case SO_MARK_BEGIN:
            // The first argument decides what `data` points to, so it is checked before the
            // address is read as either record. Other marks add no key.
            if (call.data == nullptr) {
                object["data"] = nullptr;
            } else if (call.args[0] == GF_MARK_PROPERTY) {
                object["record"] = {WordAt(call.data, 0), WordAt(call.data, 8)};
            } else if (call.args[0] == FH_MARK_DOC_PROP) {
                const auto* prop = static_cast<const FhDocProp*>(call.data);
                object["docprop"] = {{"name", prop->name != nullptr ? prop->name : "?"},
                                     {"index", prop->index},
                                     {"value", prop->value != nullptr ? std::string(prop->value, prop->length) : ""}};
            }
            break;
        case SO_VALUE_DATA:
            object["value"] = call.data != nullptr ? json(WordAt(call.data, 0)) : json(nullptr);
            break;
        case SO_EMBED_OPEN:
            object["id"] = call.data != nullptr ? json(WordAt(call.data, 0)) : json(nullptr);
            break;
        case SO_ABORT:
            // The cause comes from `state` and not from the call's arguments; nothing here sets
            // it, so it must be in place before the abort is passed in.
            object["cause"] = gfFatalCauseName(static_cast<int>(state.fatalCause));
            break;
        default:
            break;
    }
    return object;
}

// The -1 puts everything on one line, and false leaves non-ASCII characters as UTF-8. File names,
// comments and identifiers can hold any bytes; with the replace handler a stray byte comes out as
// U+FFFD, where the library's default would throw.
std::string JsonLine(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }
