/*
 * Decodes a whole GIF from memory with Wuffs and reports how many images, rows and pixels came
 * out, along with a running sum of some decoded bytes. Decode sets the decoder up afresh, reads
 * the image configuration, sizes the buffers from it, then alternates frame configuration and
 * frame pixels until the data ends. The decoder's memory and both buffers live in Buffers and
 * carry over from call to call, so one object must not run two decodes at once.
 */
#include "peers.h"

#include <cstdlib>

#ifdef GIFFILTER_BENCH_WUFFS
#include "wuffs-v0.4.c"
#endif

namespace bench {

#ifdef GIFFILTER_BENCH_WUFFS

// Decode grows the two vectors when a file needs more and never shrinks them, so repeated decodes
// of one file allocate only the first time.
struct WuffsGif::Buffers {
    wuffs_gif__decoder* decoder = nullptr; // sizeof__wuffs_gif__decoder() bytes from malloc
    std::vector<uint8_t> canvas;           // the palette's 1024 bytes, then width * height indices
    std::vector<uint8_t> workbuf;
};

WuffsGif::WuffsGif() : b_(new Buffers) {
    // A failed malloc leaves the pointer null, which Decode checks before use; the memory is
    // released with free to match.
    b_->decoder = static_cast<wuffs_gif__decoder*>(std::malloc(sizeof__wuffs_gif__decoder()));
}

WuffsGif::~WuffsGif() { std::free(b_->decoder); }

bool WuffsGif::Available() { return true; }

DecodeResult WuffsGif::Decode(const uint8_t* data, size_t size) {
    DecodeResult r;
    wuffs_gif__decoder* d = b_->decoder;
    if (d == nullptr) return r;
    // Every call initialises again, because the decoder still holds the state of the previous
    // file. The flag leaves its large internal arrays uncleared, which saves that work on each
    // decode.
    wuffs_base__status s = wuffs_gif__decoder__initialize(d, sizeof__wuffs_gif__decoder(), WUFFS_VERSION,
                                                          WUFFS_INITIALIZE__LEAVE_INTERNAL_BUFFERS_UNINITIALIZED);
    if (!wuffs_base__status__is_ok(&s)) {
        r.why = wuffs_base__status__message(&s);
        return r;
    }
    // Wuffs reads through an io_buffer and never writes to it.
    wuffs_base__io_buffer src = wuffs_base__ptr_u8__reader(const_cast<uint8_t*>(data), size, true);
    wuffs_base__image_config ic{};
    s = wuffs_gif__decoder__decode_image_config(d, &ic, &src);
    if (!wuffs_base__status__is_ok(&s)) {
        r.why = wuffs_base__status__message(&s);
        return r;
    }
    const uint32_t w = wuffs_base__pixel_config__width(&ic.pixcfg), h = wuffs_base__pixel_config__height(&ic.pixcfg);
    // Asking for the indexed format keeps one byte a pixel, so no time goes into converting to
    // colours.
    wuffs_base__pixel_config__set(&ic.pixcfg, WUFFS_BASE__PIXEL_FORMAT__INDEXED__BGRA_BINARY,
                                  WUFFS_BASE__PIXEL_SUBSAMPLING__NONE, w, h);
    // A 100 x 50 image needs 1024 + 5000 = 6024 bytes. The cast makes the product size_t rather
    // than 32 bits wide.
    const size_t canvasBytes = WUFFS_BASE__PIXEL_FORMAT__INDEXED__PALETTE_BYTE_LENGTH + size_t(w) * h;
    if (b_->canvas.size() < canvasBytes) b_->canvas.resize(canvasBytes);
    const size_t workLen = size_t(wuffs_gif__decoder__workbuf_len(d).max_incl);
    if (b_->workbuf.size() < workLen) b_->workbuf.resize(workLen);
    wuffs_base__pixel_buffer pb{};
    s = wuffs_base__pixel_buffer__set_from_slice(&pb, &ic.pixcfg,
                                                 wuffs_base__make_slice_u8(b_->canvas.data(), canvasBytes));
    if (!wuffs_base__status__is_ok(&s)) {
        r.why = wuffs_base__status__message(&s);
        return r;
    }
    const uint8_t* indices = b_->canvas.data() + WUFFS_BASE__PIXEL_FORMAT__INDEXED__PALETTE_BYTE_LENGTH;
    for (;;) {
        wuffs_base__frame_config fc{};
        s = wuffs_gif__decoder__decode_frame_config(d, &fc, &src);
        // The end of data arrives as a note, which is_ok does not accept, so this test has to come
        // before the error check.
        if (s.repr == wuffs_base__note__end_of_data) break;
        if (!wuffs_base__status__is_ok(&s)) {
            r.why = wuffs_base__status__message(&s);
            return r;
        }
        s = wuffs_gif__decoder__decode_frame(d, &pb, &src, WUFFS_BASE__PIXEL_BLEND__SRC,
                                             wuffs_base__make_slice_u8(b_->workbuf.data(), workLen), nullptr);
        if (!wuffs_base__status__is_ok(&s)) {
            r.why = wuffs_base__status__message(&s);
            return r;
        }
        // Touch each row's ends, as the other decoders' row routines do.
        const wuffs_base__rect_ie_u32 box = wuffs_base__frame_config__bounds(&fc);
        // An empty box must be skipped, since max_excl_x - 1 would fall before its first column. A
        // box over columns 2 to 5 exclusive reads columns 2 and 4 of each row.
        if (box.max_excl_x > box.min_incl_x)
            for (uint32_t y = box.min_incl_y; y < box.max_excl_y; ++y)
                r.touch += indices[size_t(y) * w + box.min_incl_x] + indices[size_t(y) * w + box.max_excl_x - 1];
        ++r.images;
        r.rows += box.max_excl_y - box.min_incl_y;
        r.pixels += uint64_t(box.max_excl_x - box.min_incl_x) * (box.max_excl_y - box.min_incl_y);
    }
    r.ok = true;
    return r;
}

#else

struct WuffsGif::Buffers {};
WuffsGif::WuffsGif() = default;
WuffsGif::~WuffsGif() = default;
bool WuffsGif::available() { return false; }
DecodeResult WuffsGif::decode(const uint8_t*, size_t) {
    DecodeResult r;
    r.why = "not built in";
    return r;
}

#endif

} // namespace bench
