#include "inputs.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

uint64_t sizeOf(const fs::path& path) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    return ec ? 0 : static_cast<uint64_t>(size);
}

// One directory's entries, then each subdirectory's in turn. A directory or
// entry that cannot be read becomes a problem entry of its own and the walk
// goes on, so every file that can be read is reported. Symbolic links to
// directories are not followed: a link back up the tree would never end.
void walkDirectory(const fs::path& root, const fs::path& directory, std::vector<InputFile>& found) {
    std::error_code ec;
    fs::directory_iterator it(directory, ec);
    if (ec) {
        found.push_back({directory.string(), {}, 0, nullptr, "cannot list directory: " + ec.message()});
        return;
    }
    for (const fs::directory_iterator end; it != end;) {
        const fs::directory_entry& entry = *it;
        std::error_code typeError;
        const fs::file_status status = entry.symlink_status(typeError);
        if (typeError) {
            found.push_back({entry.path().string(), {}, 0, nullptr, "cannot read: " + typeError.message()});
        } else if (fs::is_directory(status)) {
            walkDirectory(root, entry.path(), found);
        } else if (entry.is_regular_file(typeError)) {
            const fs::path place = entry.path().lexically_relative(root);
            found.push_back({entry.path().string(),
                             (place.parent_path() / outputStem(place.filename().string())).string(),
                             sizeOf(entry.path()), nullptr, {}});
        }
        it.increment(ec);
        if (ec) {
            found.push_back({directory.string(), {}, 0, nullptr, "cannot list directory: " + ec.message()});
            return;
        }
    }
}

void addDirectory(const std::string& argument, std::vector<InputFile>& inputs) {
    std::vector<InputFile> found;
    walkDirectory(fs::path(argument), fs::path(argument), found);
    std::sort(found.begin(), found.end(), [](const InputFile& a, const InputFile& b) { return a.path < b.path; });
    inputs.insert(inputs.end(), found.begin(), found.end());
    if (found.empty()) {
        inputs.push_back({argument, {}, 0, nullptr, "no file in directory"});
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
    std::shared_ptr<const std::string> standardInput; // read once, however often "-" is given
    for (const std::string& argument : arguments) {
        std::error_code ec;
        if (argument == kStandardInput) {
            if (!standardInput) {
                standardInput = std::make_shared<const std::string>(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
            }
            inputs.push_back({argument, "stdin", standardInput->size(), standardInput, {}});
        } else if (fs::is_directory(argument, ec)) {
            addDirectory(argument, inputs);
        } else {
            // Anything else, missing files included, is left for the decode to report on.
            inputs.push_back({argument, outputStem(argument), sizeOf(argument), nullptr, {}});
        }
    }
    return inputs;
}
