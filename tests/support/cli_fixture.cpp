#include "support/cli_fixture.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

ToolRun shell(const std::string& command, const fs::path& errFile) {
    ToolRun result;
    FILE* pipe = popen((command + " 2>'" + errFile.string() + "'").c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        result.out.append(buffer, n);
    }
    const int raw = pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.err = readText(errFile);
    return result;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

void CliTest::SetUp() {
    std::string pattern = (fs::path(::testing::TempDir()) / "cli_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    out_ = dir_ / "out";
    fs::create_directory(out_);
}

void CliTest::TearDown() {
    fs::remove_all(dir_);
}

ToolRun CliTest::run(const std::string& args, const std::string& env) const {
    return shell("cd '" + out_.string() + "' && " + env + "'" GIFFILTER_BUILD_DIR "/giffilter' " + args,
                 dir_ / "stderr.txt");
}

std::vector<std::string> CliTest::written() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(out_)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}
