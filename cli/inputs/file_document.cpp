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

const GfdInfo& FileDocument::info() const {
    static const GfdInfo kNothing = [] {
        GfdInfo info{};
        info.end = GFD_END_CUT_IN_HEADER;
        return info;
    }();
    const GfdInfo* info = gfdInfo(doc());
    return info != nullptr ? *info : kNothing;
}

bool FileDocument::cut() const {
    const GfdEnd end = info().end;
    return end != GFD_END_TRAILER && end != GFD_END_NO_BLOCK && end != GFD_END_CUT_AT_BLOCK;
}

bool FileDocument::givesDocument(int16_t openStatus) const {
    return openStatus == GF_OPEN_OK ||
        (openStatus == GF_OPEN_NOT_GIF && doc() != nullptr && info().end != GFD_END_CUT_IN_HEADER);
}

bool FileDocument::lastImageDelivered() const {
    const GfdInfo& i = info();
    if (i.imageCount == 0) return false;
    const uint32_t delivered = image(i.imageCount - 1).descriptorPos;
    return i.steppedOverCount == 0 || gfdSteppedOver(doc(), i.steppedOverCount - 1)->descriptorPos < delivered;
}
