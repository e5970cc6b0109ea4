#include "inputs/inputs.h"

#include <giffilter/document.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>

namespace fs = std::filesystem;

namespace {

// As many bytes as a signature takes: the document API says whether they are one.
constexpr size_t kSignatureBytes = 3;

bool StartsLikeGif(const std::string& bytes) { return gfdLooksLikeGif(bytes.data(), bytes.size()) != 0; }

// False only when the file's first bytes were read and are not "GIF"; a file that cannot be
// read is left for the decode to say why.
bool MayBeGif(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return true;
    }
    char head[kSignatureBytes];
    size_t got = 0;
    for (ssize_t n; got < sizeof head && (n = read(fd, head + got, sizeof head - got)) != 0;) {
        if (n < 0 && errno != EINTR) {
            close(fd);
            return true;
        }
        got += n > 0 ? static_cast<size_t>(n) : 0;
    }
    close(fd);
    return StartsLikeGif(std::string(head, got));
}

// Reads `fd` whole into `bytes`, up to kMaxStreamBytes, stopping early once the first bytes
// show it is not a GIF; empty when all went well, else why not.
std::string ReadWhole(int fd, std::string& bytes) {
    try {
        std::string buffer(1 << 16, '\0');
        for (;;) {
            const ssize_t n = read(fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                return std::string("cannot read: ") + std::strerror(errno);
            }
            if (n == 0) {
                return {};
            }
            if (bytes.size() + static_cast<size_t>(n) > kMaxStreamBytes) {
                return "more than " + std::to_string(kMaxStreamBytes >> 20) + " MiB: too large to read as a stream";
            }
            bytes.append(buffer.data(), static_cast<size_t>(n));
            if (bytes.size() >= kSignatureBytes && !StartsLikeGif(bytes)) {
                return {};
            }
        }
    } catch (const std::bad_alloc&) {
        return "out of memory";
    }
}

// A FIFO, a process substitution or a device, which cannot be read twice or sought in: read
// whole into the entry.
void ReadStream(InputFile& input) {
    const int fd = open(input.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        input.problem = std::string("cannot open: ") + std::strerror(errno);
        return;
    }
    auto bytes = std::make_shared<std::string>();
    input.problem = ReadWhole(fd, *bytes);
    close(fd);
    input.bytes = bytes->size();
    input.data = std::move(bytes);
}

// What the first bytes say, once the entry is listed.
void JudgeSignature(InputFile& input, bool gifOnly) {
    if (!input.problem.empty()) {
        return;
    }
    const bool gif = input.data ? StartsLikeGif(*input.data) : MayBeGif(input.path);
    if (!gif) {
        input.skipped = gifOnly;
        input.problem = kNotAGif;
    }
}

uint64_t SizeOf(const fs::path& path) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    return ec ? 0 : static_cast<uint64_t>(size);
}

// One directory's entries, then each subdirectory's in turn. A directory or
// entry that cannot be read becomes a problem entry of its own and the walk
// goes on, so every file that can be read is reported. Symbolic links to
// directories are not followed: a link back up the tree would never end.
void WalkDirectory(const fs::path& root, const fs::path& directory, std::vector<InputFile>& found) {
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
            WalkDirectory(root, entry.path(), found);
        } else if (entry.is_regular_file(typeError)) {
            const fs::path place = entry.path().lexically_relative(root);
            found.push_back({entry.path().string(),
                             (place.parent_path() / OutputStem(place.filename().string())).string(),
                             SizeOf(entry.path()),
                             nullptr,
                             {}});
        }
        it.increment(ec);
        if (ec) {
            found.push_back({directory.string(), {}, 0, nullptr, "cannot list directory: " + ec.message()});
            return;
        }
    }
}

// The name a directory argument's files are put under when several directories are given:
// its own last component ("a/" and "x/../a" are "a"; "." is the current directory's name).
fs::path DirectoryName(const std::string& argument) {
    std::error_code ec;
    fs::path path = fs::absolute(argument, ec).lexically_normal();
    if (!path.has_filename()) {
        path = path.parent_path(); // a trailing slash
    }
    return path.filename();
}

void AddDirectory(const std::string& argument, bool underItsName, std::vector<InputFile>& inputs) {
    std::vector<InputFile> found;
    WalkDirectory(fs::path(argument), fs::path(argument), found);
    if (underItsName) {
        const fs::path name = DirectoryName(argument);
        for (InputFile& file : found) {
            if (file.problem.empty()) {
                file.stem = (name / file.stem).string();
            }
        }
    }
    std::sort(found.begin(), found.end(), [](const InputFile& a, const InputFile& b) { return a.path < b.path; });
    inputs.insert(inputs.end(), found.begin(), found.end());
    if (found.empty()) {
        inputs.push_back({argument, {}, 0, nullptr, "no file in directory"});
    }
}

} // namespace

std::string OutputStem(const std::string& fileName) {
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

std::string ReadInputBytes(const InputFile& input, uint64_t offset, uint64_t count) {
    if (input.data) {
        return input.data->substr(std::min<size_t>(offset, input.data->size()), count);
    }
    std::string bytes(count, '\0');
    std::ifstream in(input.path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

InputFile SingleInput(const std::string& argument) {
    std::vector<InputFile> inputs = ExpandInputs({argument});
    return inputs.size() == 1 ? inputs[0] : InputFile{argument, OutputStem(argument), 0, nullptr, {}};
}

std::vector<InputFile> ExpandInputs(const std::vector<std::string>& arguments, bool gifOnly) {
    std::vector<InputFile> inputs;
    std::shared_ptr<const std::string> standardInput; // read once, however often "-" is given
    std::string standardInputProblem;
    const auto isDirectory = [](const std::string& argument) {
        std::error_code ec;
        return argument != kStandardInput && fs::is_directory(argument, ec);
    };
    const bool severalDirectories = std::count_if(arguments.begin(), arguments.end(), isDirectory) > 1;
    for (const std::string& argument : arguments) {
        std::error_code ec;
        if (argument == kStandardInput) {
            if (!standardInput) {
                auto bytes = std::make_shared<std::string>();
                standardInputProblem = ReadWhole(STDIN_FILENO, *bytes);
                standardInput = std::move(bytes);
            }
            inputs.push_back({argument, "stdin", standardInput->size(), standardInput, standardInputProblem});
        } else if (fs::is_directory(argument, ec)) {
            AddDirectory(argument, severalDirectories, inputs);
        } else if (const fs::file_status status = fs::status(argument, ec);
                   !ec && fs::exists(status) && !fs::is_regular_file(status)) {
            InputFile stream{argument, OutputStem(argument), 0, nullptr, {}};
            ReadStream(stream);
            inputs.push_back(std::move(stream));
        } else {
            // Anything else, missing files included, is left for the decode to report on.
            inputs.push_back({argument, OutputStem(argument), SizeOf(argument), nullptr, {}});
        }
    }
    for (InputFile& input : inputs) {
        JudgeSignature(input, gifOnly);
    }
    return inputs;
}
