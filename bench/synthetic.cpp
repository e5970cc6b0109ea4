/*
 * Builds GIF images in memory as palette indices, with their randomness drawn from a seeded
 * generator, so a seed repeats its picture from run to run. Value noise and thresholds make the
 * photo and the animation backgrounds, while filled rectangles and random stroke glyphs make the
 * scan and the screenshot. Each maker sets up the palette first, paints a pixel buffer from back
 * to front and moves it into the image as a frame. One generator is passed by reference through
 * the helpers, so adding, removing or reordering a draw changes everything painted after it.
 */
#include "synthetic.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace bench {
namespace {

// splitmix64: cheap, seedable, good enough for texture and noise.
class Rng {
public:
    explicit Rng(uint64_t seed) : s_(seed) {}
    // The state advances by a fixed odd step and the mixing works on a copy, so the sequence
    // depends on nothing but the seed.
    uint64_t Next() {
        uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1. n must not be zero, as it is the divisor; callers with computed ranges
    // have to see to that.
    unsigned Below(unsigned n) { return unsigned(Next() % n); }
    // Keeps the top 24 bits, as many as a float holds exactly, and divides by 2^24. The largest
    // result is 16777215/16777216; with more bits, rounding could reach 1.
    float Unit() { return float(Next() >> 40) * (1.0f / 16777216.0f); } // [0, 1)

private:
    uint64_t s_;
};

// Holds each sixteenth from 0 to 15/16 once, so a 4x4 tile of flat colour rounds up in proportion
// to its fraction. Callers wrap the coordinates with & 3.
constexpr std::array<std::array<float, 4>, 4> kBayer4 = {{
    {{0 / 16.f, 8 / 16.f, 2 / 16.f, 10 / 16.f}},
    {{12 / 16.f, 4 / 16.f, 14 / 16.f, 6 / 16.f}},
    {{3 / 16.f, 11 / 16.f, 1 / 16.f, 9 / 16.f}},
    {{15 / 16.f, 7 / 16.f, 13 / 16.f, 5 / 16.f}},
}};

// The index is laid out as three bits of red, three of green and two of blue, the layout the
// makers pack. Index 36 is 001 001 00, which gives (36, 36, 0).
std::vector<Rgb> Palette332() {
    std::vector<Rgb> p;
    for (unsigned i = 0; i < 256; ++i)
        p.push_back({uint8_t(((i >> 5) & 7) * 255 / 7), uint8_t(((i >> 2) & 7) * 255 / 7), uint8_t((i & 3) * 255 / 3)});
    return p;
}

// Bilinear value noise on a grid of `cell` pixels, one channel, 0..1.
class ValueNoise {
public:
    // Two extra columns and rows, because At reads the grid point after the pixel's own cell. With
    // a width of 33 and cells of 8 there are 6 columns, and x = 32 reads columns 4 and 5.
    ValueNoise(unsigned width, unsigned height, unsigned cell, Rng& rng)
        : cell_(cell), cols_(width / cell + 2), rows_(height / cell + 2), v_(size_t(cols_) * rows_) {
        for (float& x : v_) x = rng.Unit();
    }
    // Blends the four grid points around the pixel, first along x and then along y. With cells of
    // 8, x = 12 lies halfway between columns 1 and 2. x and y must stay inside the size given to
    // the constructor.
    float At(unsigned x, unsigned y) const {
        const unsigned gx = x / cell_, gy = y / cell_;
        const float fx = float(x % cell_) / float(cell_), fy = float(y % cell_) / float(cell_);
        const float* r0 = &v_[size_t(gy) * cols_ + gx];
        const float* r1 = r0 + cols_;
        const float top = r0[0] + (r0[1] - r0[0]) * fx;
        const float bottom = r1[0] + (r1[1] - r1[0]) * fx;
        return top + (bottom - top) * fy;
    }

private:
    // The sizes must stay declared before v_: members are initialised in declaration order, and v_
    // takes its length from cols_ and rows_.
    unsigned cell_, cols_, rows_;
    std::vector<float> v_;
};

// One channel quantised to `levels` with threshold t in about [0, 1).
unsigned Quantise(float v01, unsigned levels, float t) {
    // The threshold decides which neighbouring level a value falls to: 0.5 with 8 levels is 3.5,
    // so t = 0.25 gives level 3 and t = 0.5 gives level 4.
    const float q = v01 * float(levels - 1) + t;
    const int level = int(q);
    // Callers that add noise pass thresholds below 0 and above 1, so the level can land outside
    // the range and would spill into another channel's bits when packed.
    return unsigned(std::clamp(level, 0, int(levels) - 1));
}

void FillRect(Frame& f, int x0, int y0, int w, int h, uint8_t colour) {
    // The far edges are worked out before x0 and y0 are clipped; otherwise a rectangle hanging
    // over the left edge would grow. With x0 = -2 and w = 4 the end is 2, and two columns are
    // filled.
    const int x1 = std::min<int>(f.width, x0 + w), y1 = std::min<int>(f.height, y0 + h);
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    for (int y = y0; y < y1; ++y)
        std::fill(f.pixels.begin() + ptrdiff_t(size_t(y) * f.width + size_t(x0)),
                  f.pixels.begin() + ptrdiff_t(size_t(y) * f.width + size_t(x1)), colour);
}

// A glyph is a few strokes on a 5 x 7 grid: the shapes letters are made of.
using Glyph = std::array<uint8_t, 7>; // one row of 5 bits each

// Strokes are ORed together, so the same kind drawn twice merges and a glyph can show fewer
// strokes than were drawn, but never none. Two glyphs may also come out alike.
std::vector<Glyph> MakeGlyphs(Rng& rng, unsigned count) {
    std::vector<Glyph> glyphs;
    for (unsigned n = 0; n < count; ++n) {
        Glyph g{};
        const unsigned strokes = 2 + rng.Below(3);
        for (unsigned s = 0; s < strokes; ++s) {
            switch (rng.Below(7)) {
                case 0:
                    for (auto& r : g) r |= 0x10;
                    break; // left stem
                case 1:
                    for (auto& r : g) r |= 0x01;
                    break; // right stem
                case 2:
                    for (auto& r : g) r |= 0x04;
                    break; // middle stem
                case 3:
                    g[0] |= 0x1F;
                    break; // top bar
                case 4:
                    g[3] |= 0x1F;
                    break; // middle bar
                case 5:
                    g[6] |= 0x1F;
                    break; // bottom bar
                default:   // diagonal
                    // Spreads five columns over seven rows: y from 0 to 6 gives columns 0, 0, 1,
                    // 2, 2, 3, 4, from top left to bottom right.
                    for (unsigned y = 0; y < 7; ++y) g[y] |= uint8_t(0x10 >> std::min(4u, y * 5 / 7));
                    break;
            }
        }
        glyphs.push_back(g);
    }
    return glyphs;
}

// Draws glyph g with its top-left at (x, y), each grid cell sx by sy pixels.
void DrawGlyph(Frame& f, const Glyph& g, int x, int y, int sx, int sy, uint8_t colour) {
    // Bit 0x10 is the leftmost column, so the mask moves right with gx.
    for (int gy = 0; gy < 7; ++gy)
        for (int gx = 0; gx < 5; ++gx)
            if (g[size_t(gy)] & (0x10 >> gx)) FillRect(f, x + gx * sx, y + gy * sy, sx, sy, colour);
}

// A line of words from x0 to x1 at y; returns nothing, fills what fits.
void DrawText(Frame& f, Rng& rng, const std::vector<Glyph>& glyphs, int x0, int x1, int y, int sx, int sy,
              uint8_t colour) {
    // Five columns of glyph, then a gap of about one and a half columns plus a pixel: 40 pixels
    // for sx = 6, and 7 for sx = 1.
    const int advance = 5 * sx + sx + sx / 2 + 1;
    int x = x0;
    while (true) {
        // The word length is drawn before the fit is tested, and the first word that does not fit
        // ends the line, even if a shorter one would have. A span too narrow for its first word
        // stays empty.
        const unsigned letters = 2 + rng.Below(8);
        if (x + int(letters) * advance > x1) break;
        for (unsigned i = 0; i < letters; ++i, x += advance)
            DrawGlyph(f, glyphs[rng.Below(unsigned(glyphs.size()))], x, y, sx, sy, colour);
        x += advance; // word space
    }
}

} // namespace

GifImage MakePhoto(uint16_t width, uint16_t height, bool interlaced, uint64_t seed) {
    Rng rng(seed);
    GifImage img;
    img.width = width;
    img.height = height;
    img.bitsPerPixel = 8;
    img.palette = Palette332();
    Frame f;
    f.width = width;
    f.height = height;
    f.interlaced = interlaced;
    f.pixels.resize(size_t(width) * height);

    // Large soft shapes, medium detail, and fine texture, per channel.
    const unsigned big = std::max(8u, unsigned(width) / 12), mid = std::max(4u, unsigned(width) / 80), fine = 3;
    // Each channel gets its own fields, so hues vary over the picture. A braced list is evaluated
    // left to right, which fixes the order in which the fields draw from rng.
    std::array<ValueNoise, 3> lo{ValueNoise(width, height, big, rng), ValueNoise(width, height, big, rng),
                                 ValueNoise(width, height, big, rng)};
    std::array<ValueNoise, 3> md{ValueNoise(width, height, mid, rng), ValueNoise(width, height, mid, rng),
                                 ValueNoise(width, height, mid, rng)};
    ValueNoise texture(width, height, fine, rng);
    // Eight, eight and four levels fill exactly the 3, 3 and 2 bits of the palette index.
    static constexpr unsigned kLevels[3] = {8, 8, 4};
    for (unsigned y = 0; y < height; ++y) {
        const float gy = float(y) / float(height);
        uint8_t* row = &f.pixels[size_t(y) * width];
        for (unsigned x = 0; x < width; ++x) {
            const float gx = float(x) / float(width);
            // Centred on zero and shared by the three channels, so the texture shifts brightness
            // more than hue.
            const float t0 = texture.At(x, y) - 0.5f;
            unsigned index = 0;
            for (unsigned c = 0; c < 3; ++c) {
                const float grad = c == 0 ? gx : c == 1 ? gy : 1.0f - 0.5f * (gx + gy);
                // The gradient and the two noise fields add up to at most 0.85 and the texture
                // moves that by up to 0.1 either way, so dark spots can fall below 0 and need the
                // clamp.
                float v = 0.3f * grad + 0.38f * lo[c].At(x, y) + 0.17f * md[c].At(x, y) + 0.2f * t0 + 0.0f;
                v = std::clamp(v, 0.0f, 1.0f);
                // Ordered dither plus a little noise: what error diffusion leaves in a photo.
                const float t = 0.3f * kBayer4[y & 3][(x + c) & 3] + 1.7f * rng.Unit() - 0.5f;
                // Packs red first: levels 5, 2 and 1 become 5, then 42, then 169, which is 101 010
                // 01 in binary.
                index = (index << (c == 2 ? 2 : 3)) | Quantise(v, kLevels[c], t);
            }
            row[x] = uint8_t(index);
        }
    }
    img.frames.push_back(std::move(f));
    return img;
}

GifImage MakeScan(uint16_t width, uint16_t height, uint64_t seed) {
    Rng rng(seed);
    GifImage img;
    img.width = width;
    img.height = height;
    img.bitsPerPixel = 1;
    img.palette = {{255, 255, 255}, {0, 0, 0}};
    Frame f;
    f.width = width;
    f.height = height;
    // Index 0 is white in this palette, so the page starts as blank paper and the text and specks
    // are drawn with 1.
    f.pixels.assign(size_t(width) * height, 0);

    const std::vector<Glyph> glyphs = MakeGlyphs(rng, 48);
    const int margin = width / 12;
    const int cellX = 6, cellY = 7; // a glyph of 30 x 49 pixels, strokes 6-7 pixels wide: 12 pt at 600 dpi
    // A line is 49 pixels of glyph and 46 of space, 95 in all.
    const int pitch = 7 * cellY + 46;
    int y = margin;
    // A line starts just when its whole pitch fits above the bottom margin; a page too low for
    // that gets specks but no text.
    while (y + pitch < height - margin) {
        // Paragraph breaks and a short last line now and then.
        const bool lastOfParagraph = rng.Below(7) == 0;
        // The short line ends anywhere between the margins, and may end too early to hold a word.
        // The margins take at most a sixth of the width, so the range is above zero for any page
        // that has a width.
        const int right = lastOfParagraph ? margin + int(rng.Below(unsigned(width - 2 * margin))) : width - margin;
        DrawText(f, rng, glyphs, margin, right, y, cellX, cellY, 1);
        y += pitch + (lastOfParagraph ? pitch / 2 : 0);
    }
    // Scanner speckle: isolated dark pixels and small blots.
    const size_t specks = size_t(width) * height / 4000;
    // One speck for every 4000 pixels, so 250 on a 1000x1000 page, each 1 to 3 pixels wide and 1
    // or 2 high. FillRect cuts those that cross the right or bottom edge.
    for (size_t i = 0; i < specks; ++i)
        FillRect(f, int(rng.Below(width)), int(rng.Below(height)), 1 + int(rng.Below(3)), 1 + int(rng.Below(2)), 1);
    img.frames.push_back(std::move(f));
    return img;
}

// Painted back to front with nothing erased: desktop, icons, windows, task bar. Later shapes cover
// earlier ones, so the order of the calls is the stacking order.
GifImage MakeScreenshot(uint16_t width, uint16_t height, uint64_t seed) {
    Rng rng(seed);
    GifImage img;
    img.width = width;
    img.height = height;
    img.bitsPerPixel = 4;
    // The classic 16 colours.
    img.palette = {{0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},  {0, 0, 128}, {128, 0, 128},
                   {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},    {0, 255, 0}, {255, 255, 0},
                   {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
    // These are positions in the palette above, and have to change with it.
    enum : uint8_t { kBlack = 0, kTeal = 6, kSilver = 7, kGrey = 8, kNavy = 4, kBlue = 12, kWhite = 15 };
    Frame f;
    f.width = width;
    f.height = height;
    f.pixels.assign(size_t(width) * height, kTeal);
    const std::vector<Glyph> glyphs = MakeGlyphs(rng, 64);

    // Desktop icons down the left edge.
    for (int y = 16; y + 64 < height - 40; y += 90) {
        // Gives colours 1 to 14, leaving out black and white. A tile can come out teal and blend
        // into the desktop.
        FillRect(f, 24, y, 40, 40, uint8_t(1 + rng.Below(14)));
        FillRect(f, 32, y + 8, 24, 24, uint8_t(1 + rng.Below(14)));
        DrawText(f, rng, glyphs, 12, 84, y + 48, 1, 1, kWhite);
    }
    const unsigned windows = 9;
    for (unsigned w = 0; w < windows; ++w) {
        // On a canvas 1600 wide a window is 400 to 932 pixels wide.
        const int ww = int(width / 4 + rng.Below(width / 3)), wh = int(height / 4 + rng.Below(height / 3));
        // The max keeps the range at 1 or more when the window nearly fills the canvas; a zero
        // would divide by zero in Below, and a negative number would turn into a huge unsigned
        // one.
        const int wx = 100 + int(rng.Below(unsigned(std::max(1, int(width) - ww - 120))));
        const int wy = 10 + int(rng.Below(unsigned(std::max(1, int(height) - wh - 60))));
        FillRect(f, wx - 2, wy - 2, ww + 4, wh + 4, kGrey); // frame
        // The last window is painted over the others, so it alone gets the navy title bar of an
        // active window.
        FillRect(f, wx, wy, ww, 22, w + 1 == windows ? kNavy : kGrey);
        DrawText(f, rng, glyphs, wx + 8, wx + ww / 2, wy + 4, 2, 2, kWhite);
        for (int b = 0; b < 3; ++b) FillRect(f, wx + ww - 22 * (b + 1), wy + 3, 18, 16, kSilver);
        FillRect(f, wx, wy + 22, ww, 20, kSilver); // menu bar
        DrawText(f, rng, glyphs, wx + 6, wx + ww - 6, wy + 26, 2, 2, kBlack);
        FillRect(f, wx, wy + 42, ww, wh - 42, kWhite); // client area
        const bool listView = rng.Below(2) == 0;
        // Rows stop 40 pixels above the window's bottom, which leaves room for the buttons that
        // start 34 above it. List rows are spaced wider to hold a 12-pixel icon.
        for (int ty = wy + 50; ty + 14 < wy + wh - 40; ty += listView ? 18 : 15) {
            if (listView) FillRect(f, wx + 6, ty, 12, 12, uint8_t(1 + rng.Below(14)));
            DrawText(f, rng, glyphs, wx + (listView ? 24 : 8), wx + ww - 16, ty + 2, 1, 1,
                     rng.Below(9) == 0 ? kBlue : kBlack);
        }
        FillRect(f, wx + ww - 16, wy + 42, 16, wh - 42, kSilver); // scroll bar
        // The 40-pixel thumb starts 60 or more below the window's top; in windows higher than 120
        // it ends at least 21 pixels above the bottom.
        FillRect(f, wx + ww - 14, wy + 60 + int(rng.Below(unsigned(std::max(1, wh - 120)))), 12, 40, kGrey);
        for (int b = 0; b < 2; ++b) { // buttons
            const int bx = wx + ww - 200 + b * 90, by = wy + wh - 34;
            FillRect(f, bx, by, 80, 26, kGrey);
            // Two pixels smaller than the grey beneath it, which leaves a shadow on the right and
            // bottom edges.
            FillRect(f, bx, by, 78, 24, kSilver);
            DrawText(f, rng, glyphs, bx + 14, bx + 70, by + 8, 1, 1, kBlack);
        }
    }
    FillRect(f, 0, height - 32, width, 32, kSilver); // task bar
    FillRect(f, 4, height - 28, 70, 24, kGrey);
    for (int x = 90; x + 160 < width - 100; x += 170) {
        FillRect(f, x, height - 28, 160, 24, kGrey);
        FillRect(f, x + 1, height - 27, 158, 22, kSilver);
        DrawText(f, rng, glyphs, x + 8, x + 150, height - 20, 1, 1, kBlack);
    }
    img.frames.push_back(std::move(f));
    return img;
}

namespace {

// An animation's background: smooth, ordered-dithered, so LZW finds long strings.
std::vector<uint8_t> AnimationBackground(uint16_t width, uint16_t height, Rng& rng) {
    std::vector<uint8_t> background(size_t(width) * height);
    ValueNoise soft(width, height, std::max(8u, unsigned(width) / 5), rng);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            // The weights add up to 1, so v stays in range: soft noise over a gradient that rises
            // down the canvas.
            const float v = 0.6f * soft.At(x, y) + 0.4f * float(y) / float(height);
            const float t = kBayer4[y & 3][x & 3];
            // One threshold serves the three channels and no random noise is added, so flat areas
            // repeat every four pixels. Blue runs against the other two.
            background[size_t(y) * width + x] =
                uint8_t((Quantise(v * 0.8f, 8, t) << 5) | (Quantise(v, 8, t) << 2) | Quantise(1.0f - v, 4, t));
        }
    return background;
}

} // namespace

GifImage MakeAnimation(uint16_t width, uint16_t height, unsigned frames, uint64_t seed) {
    Rng rng(seed);
    GifImage img;
    img.width = width;
    img.height = height;
    img.bitsPerPixel = 8;
    img.palette = Palette332();
    img.animated = true;

    const std::vector<uint8_t> background = AnimationBackground(width, height, rng);
    // One glyph for each digit; they are random shapes, not readable numerals.
    const std::vector<Glyph> glyphs = MakeGlyphs(rng, 10);
    const int radius = std::max(4, int(height) / 10);
    for (unsigned n = 0; n < frames; ++n) {
        Frame f;
        f.width = width;
        f.height = height;
        f.delayCs = 4;
        // Each frame starts from the clean background, so the previous ball and digits need no
        // erasing.
        f.pixels = background;
        // A ball bouncing on a path across the canvas.
        const float phase = float(n) / float(frames) * 6.2831853f;
        // x follows one sine turn and y two, which traces a figure of eight. The phase covers one
        // full turn over the frames, so the last leads back into the first.
        const int cx = int(float(width) * (0.5f + 0.38f * std::sin(phase)));
        const int cy = int(float(height) * (0.5f + 0.3f * std::sin(2 * phase)));
        for (int y = cy - radius; y <= cy + radius; ++y)
            for (int x = cx - radius; x <= cx + radius; ++x) {
                if (x < 0 || y < 0 || x >= width || y >= height) continue;
                const int dx = x - cx, dy = y - cy;
                if (dx * dx + dy * dy > radius * radius) continue;
                // Brightest at the upper left of the ball and darkest at the lower right, with 0.5
                // at its centre.
                const float shade = 1.0f - float(dx + dy + 2 * radius) / float(4 * radius);
                f.pixels[size_t(y) * width + size_t(x)] =
                    uint8_t((Quantise(shade, 8, kBayer4[y & 3][x & 3]) << 5) | (1 << 2));
            }
        // A counter panel whose digits change every frame.
        FillRect(f, 8, 8, 5 * 16 + 12, 7 * 3 + 12, 0);
        // Takes digits from the lowest up and places them from the right: n = 27 puts glyph 7 at x
        // = 66, glyph 2 at 40 and glyph 0 at 14. Above 999 the last three digits show.
        for (unsigned d = 0, v = n; d < 3; ++d, v /= 10)
            DrawGlyph(f, glyphs[v % 10], 8 + 6 + int(2 - d) * 26, 8 + 6, 4, 3, 0xFF);
        img.frames.push_back(std::move(f));
    }
    return img;
}

// Keeps a canvas as a viewer would see it and cuts each later frame out of it. The first frame is
// added outside the loop, so the image has one even for a count of 0 or 1. The window is at least
// 8 by 8, and the canvas must be no smaller.
GifImage MakePartialAnimation(uint16_t width, uint16_t height, unsigned frames, uint64_t seed) {
    Rng rng(seed);
    GifImage img;
    img.width = width;
    img.height = height;
    img.bitsPerPixel = 8;
    img.palette = Palette332();
    img.animated = true;

    std::vector<uint8_t> canvas = AnimationBackground(width, height, rng);
    // A clean copy, since canvas gets the window painted into it and the covered part has to be
    // restored.
    const std::vector<uint8_t> background = canvas;
    // The window: photo-like, dithered with noise, so that its rows cost LZW about a byte a pixel.
    const unsigned windowWidth = std::max(8u, unsigned(width) * 9 / 32),
                   windowHeight = std::max(8u, unsigned(height) / 3);
    // One extra row per frame, because the picture is read at y + n and n reaches frames - 1.
    ValueNoise detail(windowWidth, windowHeight + frames, 6, rng);
    Frame first;
    first.width = width;
    first.height = height;
    first.delayCs = 4;
    first.pixels = canvas;
    img.frames.push_back(std::move(first));
    // Negative means that no window has been drawn yet, so there is no old place to restore or
    // include.
    int lastX = -1, lastY = -1;
    for (unsigned n = 1; n < frames; ++n) {
        const float phase = float(n) / float(frames) * 6.2831853f;
        // The offset runs from 5 to 95 percent of the free room, so the window stays inside the
        // canvas.
        const int wx = int(float(width - windowWidth) * (0.5f + 0.45f * std::sin(phase)));
        const int wy = int(float(height - windowHeight) * (0.5f + 0.45f * std::sin(2 * phase)));
        // Where the window was goes back to the background, then it is drawn where it is now;
        // its picture scrolls one row a frame, as a video playing in it would.
        if (lastX >= 0)
            for (unsigned y = 0; y < windowHeight; ++y)
                std::copy_n(background.begin() + ptrdiff_t(size_t(lastY + int(y)) * width + size_t(lastX)), windowWidth,
                            canvas.begin() + ptrdiff_t(size_t(lastY + int(y)) * width + size_t(lastX)));
        // Has to follow the restoring step: where the old and new places overlap, the background
        // would otherwise wipe out part of the new window.
        for (unsigned y = 0; y < windowHeight; ++y)
            for (unsigned x = 0; x < windowWidth; ++x) {
                const float v =
                    std::clamp(0.8f * detail.At(x, y + n) + 0.2f * float(x) / float(windowWidth), 0.0f, 1.0f);
                const float t = 0.3f * kBayer4[y & 3][x & 3] + 1.2f * rng.Unit() - 0.4f;
                canvas[size_t(wy + int(y)) * width + size_t(wx) + x] =
                    uint8_t((Quantise(v, 8, t) << 5) | (Quantise(1.0f - v, 8, t) << 2) | Quantise(v * 0.5f, 4, t));
            }
        // The frame is the rectangle that holds both places.
        const int left = lastX < 0 ? wx : std::min(lastX, wx), top = lastY < 0 ? wy : std::min(lastY, wy);
        // With the window 90 wide, moving from x = 40 to 46, the frame spans 40 to 136 and is 96
        // wide. On the first pass lastX is -1, so max picks the new place.
        const int right = std::max(lastX, wx) + int(windowWidth), bottom = std::max(lastY, wy) + int(windowHeight);
        Frame f;
        f.left = uint16_t(left);
        f.top = uint16_t(top);
        f.width = uint16_t(right - left);
        f.height = uint16_t(bottom - top);
        f.delayCs = 4;
        f.pixels.resize(size_t(f.width) * f.height);
        // The two buffers have different row lengths, width for the canvas and f.width for the
        // frame, so rows are copied one at a time.
        for (unsigned y = 0; y < f.height; ++y)
            std::copy_n(canvas.begin() + ptrdiff_t(size_t(top + int(y)) * width + size_t(left)), f.width,
                        f.pixels.begin() + ptrdiff_t(size_t(y) * f.width));
        img.frames.push_back(std::move(f));
        lastX = wx;
        lastY = wy;
    }
    return img;
}

} // namespace bench
