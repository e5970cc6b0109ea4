#include "inputs.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

uint64_t sizeOf(const fs::path& path) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    return ec ? 0 : static_cast<uint64_t>(size);
}

// Symbolic links to directories are not followed: a link back up the tree would never end.
void addDirectory(const std::string& argument, std::vector<InputFile>& inputs) {
    const fs::path root(argument);
    std::vector<InputFile> found;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) {
            continue;
        }
        const fs::path& path = it->path();
        const fs::path place = path.lexically_relative(root);
        found.push_back({path.string(), (place.parent_path() / outputStem(place.filename().string())).string(),
                         sizeOf(path), {}});
    }
    std::sort(found.begin(), found.end(), [](const InputFile& a, const InputFile& b) { return a.path < b.path; });
    inputs.insert(inputs.end(), found.begin(), found.end());
    if (ec) {
        inputs.push_back({argument, {}, 0, "cannot list directory: " + ec.message()});
    } else if (found.empty()) {
        inputs.push_back({argument, {}, 0, "no file in directory"});
    }
}

} // namespace

std::string outputStem(const std::string& fileName) {
    std::string name = fs::path(fileName).filename().string();
    const std::string suffix = ".gif";
    if (name.size() > suffix.size()) {
        std::string tail = name.substr(name.size() - suffix.size());
        std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
        if (tail == suffix) {
            name.resize(name.size() - suffix.size());
        }
    }
    return name;
}

std::vector<InputFile> expandInputs(const std::vector<std::string>& arguments) {
    std::vector<InputFile> inputs;
    for (const std::string& argument : arguments) {
        std::error_code ec;
        if (fs::is_directory(argument, ec)) {
            addDirectory(argument, inputs);
        } else {
            // Anything else, missing files included, is left for the decode to report on.
            inputs.push_back({argument, outputStem(argument), sizeOf(argument), {}});
        }
    }
    return inputs;
}
