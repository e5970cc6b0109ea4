/*
 * Opens an input's blocks once, from memory or by path, and answers the later queries from the
 * resulting GfdInfo.
 */
#include "inputs/file_document.h"

#include "inputs/inputs.h"

FileDocument::FileDocument(const InputFile& input, GfdError* error) {
    GfdOptions options{};
    options.blocksOnly = 1;
    GfdDocument* doc = nullptr;
    if (input.data) {
        gfdOpenMemory(input.data->data(), input.data->size(), &options, &doc, error);
    } else {
        gfdOpenFile(input.path.c_str(), &options, &doc, error);
    }
    doc_.reset(doc);
}

const GfdInfo& FileDocument::Info() const {
    // Static because callers get a reference; its zero image count and cut header make Cut() true
    // and LastImageDelivered() false without a document.
    static const GfdInfo kNothing = [] {
        GfdInfo info{};
        info.end = GFD_END_CUT_IN_HEADER;
        return info;
    }();
    const GfdInfo* info = gfdInfo(Doc());
    return info != nullptr ? *info : kNothing;
}

bool FileDocument::Cut() const {
    const GfdEnd end = Info().end;
    return end != GFD_END_TRAILER && end != GFD_END_NO_BLOCK && end != GFD_END_CUT_AT_BLOCK;
}

bool FileDocument::GivesDocument(int16_t openStatus) const {
    return openStatus == GF_OPEN_OK ||
        (openStatus == GF_OPEN_NOT_GIF && Doc() != nullptr && Info().end != GFD_END_CUT_IN_HEADER);
}

bool FileDocument::LastImageDelivered() const {
    const GfdInfo& i = Info();
    if (i.imageCount == 0) return false;
    const uint32_t delivered = Image(i.imageCount - 1).descriptorPos;
    // Comparing the last entry of each list is enough: delivered at 900 and stepped over at 400
    // gives true, the reverse false.
    return i.steppedOverCount == 0 || gfdSteppedOver(Doc(), i.steppedOverCount - 1)->descriptorPos < delivered;
}
