/*
 * Turns a corpus directory into test parameters: folder names, the sorted files behind one of
 * them, and a case name gtest accepts, with kRootFiles and the empty string as special values the
 * functions share.
 */
#include "support/corpus_folders.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace corpus {

namespace fs = std::filesystem;

const fs::path kDir = GIFFILTER_CORPUS_DIR;
const std::string kRootFiles = "(files at the top)";

std::vector<std::string> Folders() {
    std::error_code error;
    if (!fs::is_directory(kDir, error)) return {""};
    std::vector<std::string> found{kRootFiles};
    for (const auto& entry : fs::directory_iterator(kDir, error))
        if (entry.is_directory()) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<fs::path> FilesOf(const std::string& folder) {
    std::vector<fs::path> files;
    if (folder == kRootFiles) {
        for (const auto& entry : fs::directory_iterator(kDir))
            if (entry.is_regular_file()) files.push_back(entry.path());
    } else {
        for (const auto& entry : fs::recursive_directory_iterator(kDir / folder))
            if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string CaseName(const ::testing::TestParamInfo<std::string>& info) {
    if (info.param.empty()) return "CorpusMissing";
    if (info.param == kRootFiles) return "TopLevelFiles";
    std::string name;
    // gtest allows letters, digits and underscores here. "a-b" and "a b" both become a_b, and case
    // names in a suite must be unique, so folder names must still differ after this step.
    for (char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

} // namespace corpus
