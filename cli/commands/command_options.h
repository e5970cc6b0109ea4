// The options several commands offer, each declared in one place so that it reads the same
// wherever it is offered.
#pragma once

#include "inputs/batch.h"
#include "reports/frame_list.h"
#include "reports/verdict.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>
#include <vector>

// 16384 x 16384: a few bytes of GIF can declare 65535 x 65535, minutes of decoding.
inline constexpr uint64_t kDefaultMaxPixels = uint64_t{16384} * 16384;

// "giffilter: MESSAGE" and where to read more, on stderr; the exit status of bad usage.
int UsageError(const std::string& message);

// A count given on the command line, in decimal digits only, from `low` to `high`.
CLI::Validator WholeNumber(uint64_t low, uint64_t high);

// --xmp MODE: how a file's XMP packet comes out, as the open flags a host passes.
struct XmpMode {
    std::string mode = "props";
    void Declare(CLI::App* command);
    uint32_t OpenFlags() const; // GF_OPEN_XMP_AS_EMBED, GF_OPEN_XMP_AS_PROPS or 0
};

// --fail-on LEVEL, and --strict, which is --fail-on note.
struct FailOnOption {
    std::string level = "unreadable";
    bool strict = false;
    CLI::Option* given = nullptr; // --fail-on's, to tell whether it was given
    void Declare(CLI::App* command);
    // After parsing: the level; `problem` says when --strict and another --fail-on are both given.
    FailOn Value(std::string& problem) const;
};

// --frames LIST: the images `what` applies to.
void AddFramesOption(CLI::App* command, FrameList& frames, const std::string& what);

// The inputs of a command that takes a batch of files (render, info).
struct BatchInputs {
    std::vector<std::string> files;
    std::string filesFrom; // --files-from LIST
    bool gifOnly = false;
    unsigned jobs = 1;
    bool progress = false, noProgress = false;

    BatchInputs();
    void DeclareFiles(CLI::App* command);
    void DeclareJobs(CLI::App* command);
    void DeclareFilesFrom(CLI::App* command);
    void DeclareGifOnly(CLI::App* command);
    void DeclareProgress(CLI::App* command);
    // After parsing: the paths of --files-from added to `files`; a usage problem, or empty.
    std::string Gather(const std::string& commandName);
    // The batch's options as given: jobs and the progress bar.
    BatchOptions Batch() const;
};
