// The bench's inputs: the corpus files the peers' own benchmarks decode, and
// large files it makes itself with the tests' GIF writer, checked through giflib.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "made_gif.h"
#include "options.h"

namespace bench {

struct Input {
    std::string name;
    std::string origin; // "corpus", "made", or "all" for the whole-corpus row
    Bytes bytes;
    uint16_t width = 0, height = 0;
    uint32_t images = 0;
    uint64_t pixels = 0; // width * height of every image, from giflib's reading
    uint64_t size = 0;   // bytes of the file, or of all the files of the whole-corpus row
    bool Animated() const { return images > 1; }
};

struct Made {
    std::string name;
    std::function<GifImage()> make;
};

std::vector<Made> MadeInputs();

// The file in one allocation of its size: growing a buffer would free blocks, and the heap's history matters.
Bytes ReadFile(const std::filesystem::path& p);

// DIR/wuffs when there is one (DIR the whole corpus), else DIR itself: the files there named like the
// peers' benchmark files.
std::vector<std::filesystem::path> FindCorpusFiles(const std::string& dir);

// The folder the whole-corpus row walks: DIR, or the folder above when DIR is the corpus's wuffs folder.
std::string WholeCorpusFolder(const std::string& dir);

// Fills in the image counts from giflib; false when giflib cannot read it.
bool Describe(Input& in);

// The written file must read back through giflib as exactly the pixels it was given.
bool VerifyMade(const GifImage& img, const Bytes& bytes);

// The corpus files and the made ones that --only selects; `verbose` tells what was made or skipped.
std::vector<Input> LoadInputs(const Options& o, bool verbose);

} // namespace bench
