// The files a batch command works on: the arguments, with each directory
// replaced by every regular file under it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct InputFile {
    std::string path;   // as given, or the directory joined with the file's place under it
    std::string stem;   // render's output name without "-N.png": the file's place under its directory, ".gif" dropped
                        // (with "~2", ... after it where an earlier input has the same: render's OutputNames)
    uint64_t bytes = 0; // size when listed, for the progress estimate
    // The bytes, read whole, of standard input ("-") and of any other input that is not a regular
    // file (a FIFO, a process substitution, a character device); null for a regular file.
    std::shared_ptr<const std::string> data;
    std::string problem;  // why this entry cannot be read or is no GIF; the file's report says it
    bool skipped = false; // not a GIF, left out without a word (--gif-only); the batch counts it
};

// A file under a directory argument has its place under that directory as its stem; when
// several directories are given, each one's own name comes first ("a/x", "b/x"), so that
// files of the same place in two folders do not meet.
// Arguments keep their order; "-" is standard input, named "-" (render's NAME "stdin"); a directory contributes the regular files below
// it, at any depth and whatever their names, sorted by path so that a run's
// output does not depend on the order the file system lists them in.
// An input whose first bytes are not "GIF" has the problem kNotAGif, or with `gifOnly` is skipped.
inline constexpr const char* kStandardInput = "-";
// The same word for an output is standard output.
inline constexpr const char* kStandardOutput = "-";
std::vector<InputFile> ExpandInputs(const std::vector<std::string>& arguments, bool gifOnly = false);

// A single file for trace and xmp, read as ExpandInputs reads it.
InputFile SingleInput(const std::string& argument);

inline constexpr const char* kNotAGif = "not a GIF file";

// An input that is not a regular file is read whole into memory up to this, and refused beyond.
inline constexpr uint64_t kMaxStreamBytes = uint64_t{1} << 30;

// Up to `count` bytes of the input from `offset`: from its bytes in memory, or else read from the
// file at its path; fewer where the input ends first.
std::string ReadInputBytes(const InputFile& input, uint64_t offset, uint64_t count);

// "dir/Logo.GIF" -> "Logo"; a name that is only ".gif" stays as it is.
std::string OutputStem(const std::string& fileName);
