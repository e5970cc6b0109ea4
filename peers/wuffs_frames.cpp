#include "peers/wuffs_frames.h"

#include <cstring>

#include "wuffs-v0.4.c"

namespace wuffs_frames {

namespace {

// The descriptor of the frame whose blocks start at `pos`: extensions are
// stepped over as Wuffs does before it.
bool DescriptorAt(const uint8_t* gif, size_t size, uint64_t pos, Rect& out) {
    size_t p = size_t(pos);
    while (p < size && gif[p] == 0x21) {
        p += 2;
        while (p < size && gif[p] != 0) p += size_t(gif[p]) + 1;
        ++p;
    }
    if (p >= size || gif[p] != 0x2C || size - p < 10) return false;
    auto u16 = [&](size_t at) { return uint32_t(gif[at] | gif[at + 1] << 8); };
    out = {u16(p + 1), u16(p + 3), u16(p + 5), u16(p + 7), (gif[p + 9] & 0x40) != 0};
    const size_t table = (gif[p + 9] & 0x80) != 0 ? size_t(3) << ((gif[p + 9] & 7) + 1) : 0;
    if (p + 10 + table < size) out.minCodeSize = gif[p + 10 + table];
    return true;
}

bool InterlacedAt(const uint8_t* gif, size_t size, uint64_t pos) {
    Rect desc;
    return DescriptorAt(gif, size, pos, desc) && desc.interlaced;
}

std::string Message(const wuffs_base__status& s) {
    const char* m = wuffs_base__status__message(&s);
    return m != nullptr ? m : "?";
}

} // namespace

Reading Read(const uint8_t* gif, size_t size, uint64_t maxCanvasPixels, uint8_t fill) {
    Reading r;
    r.available = true;
    std::vector<uint8_t> decoderMemory(sizeof__wuffs_gif__decoder());
    auto* d = reinterpret_cast<wuffs_gif__decoder*>(decoderMemory.data());
    wuffs_base__status s = wuffs_gif__decoder__initialize(d, decoderMemory.size(), WUFFS_VERSION, 0);
    if (!wuffs_base__status__is_ok(&s)) {
        r.stop = "initialize: " + Message(s);
        return r;
    }
    // Pixel data past the image's last pixel is ignored, as ours and giflib do;
    // without this quirk Wuffs fails such a frame though its pixels are all there.
    wuffs_gif__decoder__set_quirk(d, WUFFS_GIF__QUIRK_IGNORE_TOO_MUCH_PIXEL_DATA, 1);
    wuffs_base__io_buffer src = wuffs_base__ptr_u8__reader(const_cast<uint8_t*>(gif), size, true);
    wuffs_base__image_config ic{};
    s = wuffs_gif__decoder__decode_image_config(d, &ic, &src);
    if (!wuffs_base__status__is_ok(&s)) {
        r.stop = Message(s);
        return r;
    }
    r.canvasWidth = wuffs_base__pixel_config__width(&ic.pixcfg);
    r.canvasHeight = wuffs_base__pixel_config__height(&ic.pixcfg);
    const uint64_t area = uint64_t(r.canvasWidth) * r.canvasHeight;
    const bool decodePixels = area <= maxCanvasPixels;
    std::vector<uint8_t> canvas, work;
    wuffs_base__pixel_buffer pb{};
    if (decodePixels) {
        wuffs_base__pixel_config__set(&ic.pixcfg, WUFFS_BASE__PIXEL_FORMAT__INDEXED__BGRA_BINARY,
                                      WUFFS_BASE__PIXEL_SUBSAMPLING__NONE, r.canvasWidth, r.canvasHeight);
        canvas.assign(WUFFS_BASE__PIXEL_FORMAT__INDEXED__PALETTE_BYTE_LENGTH + size_t(area), 0);
        work.resize(size_t(wuffs_gif__decoder__workbuf_len(d).max_incl));
        s = wuffs_base__pixel_buffer__set_from_slice(&pb, &ic.pixcfg,
                                                     wuffs_base__make_slice_u8(canvas.data(), canvas.size()));
        if (!wuffs_base__status__is_ok(&s)) {
            r.stop = "pixel buffer: " + Message(s);
            return r;
        }
    }
    // The palette comes first; past it, one index a pixel. Nothing when the canvas is not decoded.
    uint8_t* indices = decodePixels ? canvas.data() + WUFFS_BASE__PIXEL_FORMAT__INDEXED__PALETTE_BYTE_LENGTH : nullptr;
    bool replicationOff = false;
    for (;;) {
        wuffs_base__frame_config fc{};
        s = wuffs_gif__decoder__decode_frame_config(d, &fc, &src);
        if (s.repr == wuffs_base__note__end_of_data) break;
        if (!wuffs_base__status__is_ok(&s)) {
            r.stop = "frame " + std::to_string(r.frames.size()) + " config: " + Message(s);
            break;
        }
        // Wuffs fills the rows below each row of an interlaced first frame
        // with copies of it, for a progressive display; those pixels come from
        // no code. Decoded as frame 1 it leaves them alone.
        if (r.frames.empty() && !replicationOff &&
            InterlacedAt(gif, size, wuffs_base__frame_config__io_position(&fc))) {
            replicationOff = true;
            const uint64_t at = wuffs_base__frame_config__io_position(&fc);
            s = wuffs_gif__decoder__restart_frame(d, 1, at);
            if (wuffs_base__status__is_ok(&s)) {
                src.meta.ri = size_t(at);
                continue;
            }
        }
        Frame f;
        const wuffs_base__rect_ie_u32 box = wuffs_base__frame_config__bounds(&fc);
        f.shown = {box.min_incl_x, box.min_incl_y, box.max_excl_x - box.min_incl_x, box.max_excl_y - box.min_incl_y};
        if (!DescriptorAt(gif, size, wuffs_base__frame_config__io_position(&fc), f.desc)) {
            r.stop = "frame " + std::to_string(r.frames.size()) + ": no descriptor where Wuffs says it begins";
            break;
        }
        if (!decodePixels) { // decode_frame_config steps over the frame's data itself
            r.frames.push_back(f);
            continue;
        }
        // Only this frame's pixels in its rectangle: what it leaves undecoded stays `fill`.
        for (uint32_t y = 0; y < f.shown.height; ++y)
            std::memset(indices + size_t(f.shown.top + y) * r.canvasWidth + f.shown.left, fill, f.shown.width);
        s = wuffs_gif__decoder__decode_frame(d, &pb, &src, WUFFS_BASE__PIXEL_BLEND__SRC,
                                             wuffs_base__make_slice_u8(work.data(), work.size()), nullptr);
        f.end = wuffs_base__status__is_ok(&s)              ? FrameEnd::Finished
            : s.repr == wuffs_base__error__not_enough_data ? FrameEnd::CodeStreamEnded
            : s.repr == wuffs_gif__error__truncated_input  ? FrameEnd::Cut
                                                           : FrameEnd::Rejected;
        if (!wuffs_base__status__is_ok(&s)) f.status = Message(s);
        f.badLzwCode = s.repr == wuffs_gif__error__bad_lzw_code;
        for (uint32_t y = 0; y < f.shown.height; ++y) {
            const uint8_t* row = indices + size_t(f.shown.top + y) * r.canvasWidth + f.shown.left;
            f.indices.insert(f.indices.end(), row, row + f.shown.width);
        }
        r.frames.push_back(std::move(f));
        if (r.frames.back().end != FrameEnd::Finished) {
            r.stop = "frame " + std::to_string(r.frames.size() - 1) + ": " + Message(s);
            break;
        }
    }
    return r;
}

} // namespace wuffs_frames
