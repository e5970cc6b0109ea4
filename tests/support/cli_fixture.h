// Running the giffilter tool as a user runs it, from a test's own temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

struct ToolRun {
    int status = -1;
    std::string out, err;
};

// Runs `command` with sh, stdout captured, stderr to a file.
ToolRun shell(const std::string& command, const std::filesystem::path& errFile);

std::string readText(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, const std::string& bytes);
std::vector<std::string> lines(const std::string& text);

// A fresh directory per test, with an empty "out" folder the tool runs in.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the tool with `args` (already quoted where needed) from inside the output directory.
    // `env`: assignments put before the command, "NAME=value ".
    ToolRun run(const std::string& args, const std::string& env = {}) const;

    std::string quoted(const std::filesystem::path& path) const { return "'" + path.string() + "'"; }

    // The names in the output directory, sorted.
    std::vector<std::string> written() const;

    std::filesystem::path dir_, out_;
};
