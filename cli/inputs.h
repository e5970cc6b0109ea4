// The files a batch command works on: the arguments, with each directory
// replaced by every regular file under it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct InputFile {
    std::string path;    // as given, or the directory joined with the file's place under it
    std::string stem;    // render's output name without "-N.png": the file's place under its directory, ".gif" dropped
    uint64_t bytes = 0;  // size when listed, for the progress estimate
    // Standard input's bytes, read whole, when the argument is "-"; null for a file.
    std::shared_ptr<const std::string> data;
    std::string problem; // why this entry (a directory or file met in a walk) cannot be read; the file's report says it
};

// Arguments keep their order; "-" is standard input, named "-" (render's NAME "stdin"); a directory contributes the regular files below
// it, at any depth and whatever their names, sorted by path so that a run's
// output does not depend on the order the file system lists them in.
inline constexpr const char* kStandardInput = "-";
std::vector<InputFile> expandInputs(const std::vector<std::string>& arguments);

// "dir/Logo.GIF" -> "Logo"; a name that is only ".gif" stays as it is.
std::string outputStem(const std::string& fileName);
