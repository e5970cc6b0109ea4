// The third-party corpus as the conformance tests walk it: one test case per
// top-level folder, plus one for the files at the top.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corpus {

// Where the corpus was found at configure time.
extern const std::filesystem::path kDir;
// The folder name standing for the files directly in kDir.
extern const std::string kRootFiles;

// Top-level folders of the corpus and kRootFiles, sorted; one empty entry
// when the corpus is missing, so the case can say so loudly.
std::vector<std::string> Folders();

// Every regular file of `folder` (below it, at any depth), or those directly
// in kDir for kRootFiles; sorted.
std::vector<std::filesystem::path> FilesOf(const std::string& folder);

// The case name for a folder: "CorpusMissing", "TopLevelFiles", or the folder
// name with every character other than a letter or digit made '_'.
std::string CaseName(const ::testing::TestParamInfo<std::string>& info);

} // namespace corpus
