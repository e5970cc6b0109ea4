/*
 * Runs the bench by starting this program again for each measurement and collecting what the
 * children print. RunParent writes the inputs to a temporary folder, gets one row per input and
 * perhaps one for the whole corpus in each heap mode, and prints a speed table for each, then the
 * heap and extra tables. A child that fails marks its own decoders as failed or adds a note, and
 * the run goes on. Rows point at their Input, so the inputs must outlive them.
 */
#include "parent.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "child_process.h"
#include "decoders.h"
#include "inputs.h"
#include "row.h"
#include "tables.h"

namespace bench {

namespace {

// What every child is told of the parent's options.
std::vector<std::string> ChildArgs(const Options& o, const std::string& filterPath, HeapMode heap, const char* part) {
    // --quick is not passed on, because `o.rounds` and `o.minTime` already carry its limits.
    std::vector<std::string> a = {"--filter",   filterPath,
                                  "--corpus",   o.corpus,
                                  "--rounds",   std::to_string(o.rounds),
                                  "--min-time", std::to_string(o.minTime),
                                  "--heap",     HeapModeWord(heap),
                                  "--child",    part};
    if (o.useMedian) a.push_back("--median");
    return a;
}

// The decoders of `set` marked failed, with the child's end as the reason.
void ChildFailed(const ChildOutput& c, const DecoderSet& set, Row& row) {
    // Touches only the decoders this child was to measure, so results from the row's other child
    // remain.
    for (int d = 0; d < kDecoders; ++d)
        if (set.has[d]) {
            row.ok[d] = false;
            row.why[d] = "its bench process ended with " + DescribeEnd(c);
        }
}

Row FileRow(const Options& o, const std::string& filterPath, HeapMode heap, const Input& in, const std::string& file) {
    Row row;
    row.in = &in;
    // Two children fill one row: the first measures every decoder but stb, the second stb alone.
    // Output that does not parse counts as a failure, even with exit status 0.
    for (const bool stb : {false, true}) {
        std::vector<std::string> args = ChildArgs(o, filterPath, heap, "row");
        args.insert(args.end(), {"--child-file", file});
        if (stb) args.push_back("--child-stb");
        const ChildOutput c = RunSelf(args);
        if (!c.exited || c.status != 0 || !ReadRowText(c.out, row)) ChildFailed(c, FileRowDecoders(stb), row);
    }
    std::fprintf(stderr, "  measured %s (%s heap)\n", in.name.c_str(), HeapModeWord(heap));
    return row;
}

// The whole-corpus row into `whole`, its notes into `notes`; false when there is no row.
bool WholeCorpusRow(const Options& o, const std::string& filterPath, HeapMode heap, Input& whole, Row& row,
                    std::vector<std::string>& notes) {
    const ChildOutput c = RunSelf(ChildArgs(o, filterPath, heap, "corpus"));
    std::fprintf(stderr, "  measured the whole corpus (%s heap)\n", HeapModeWord(heap));
    std::istringstream lines(c.out);
    std::string line, decoders;
    unsigned long long files = 0;
    // Sorts the child's lines by their first word. "input 12 3400 56000" means 12 files, 3400
    // bytes and 56000 pixels; lines that are neither notes nor input are kept for ReadRowText.
    while (std::getline(lines, line)) {
        if (line.rfind("note ", 0) == 0) {
            notes.push_back(line.substr(5));
        } else if (line.rfind("input ", 0) == 0) {
            unsigned long long size = 0, pixels = 0;
            std::istringstream(line.substr(6)) >> files >> size >> pixels;
            whole.size = size;
            whole.pixels = pixels;
        } else {
            decoders += line + "\n";
        }
    }
    whole.name = "whole corpus, " + std::to_string(files) + " files";
    whole.origin = "all";
    row = Row();
    row.in = &whole;
    if (!c.exited || c.status != 0) {
        notes.push_back("whole corpus: its bench process ended with " + DescribeEnd(c));
        return false;
    }
    // `files` stays 0 if the child printed no input line, and then there is no row.
    return files > 0 && ReadRowText(decoders, row);
}

// A table a child prints itself.
void TableChild(const Options& o, const std::string& filterPath, HeapMode heap, const char* part) {
    const ChildOutput c = RunSelf(ChildArgs(o, filterPath, heap, part));
    // Printed before the status is looked at, so whatever part of the table a failing child
    // managed still appears.
    std::fputs(c.out.c_str(), stdout);
    if (!c.exited || c.status != 0) std::printf("(!) the %s process ended with %s\n", part, DescribeEnd(c).c_str());
}

} // namespace

int RunParent(const Options& o, const std::string& filterPath) {
    std::printf("giffilter-bench: filter %s\n", filterPath.c_str());
    SayWuffsMissing();
    const std::vector<Input> inputs = LoadInputs(o, true);

    // Each child reads its input from a file, so that making it leaves no trace in the child's heap.
    char folderName[] = "/tmp/giffilter-bench-XXXXXX";
    // mkdtemp writes the real name over the X's, which is why the name is a writable array.
    if (mkdtemp(folderName) == nullptr) {
        std::perror("giffilter-bench: mkdtemp");
        return 1;
    }
    const std::filesystem::path folder = folderName;
    std::vector<std::string> files;
    for (size_t i = 0; i < inputs.size(); ++i) {
        files.push_back((folder / (std::to_string(i) + ".gif")).string());
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a child opens it.
        std::ofstream(files.back(), std::ios::binary)
            .write(reinterpret_cast<const char*>(inputs[i].bytes.data()), std::streamsize(inputs[i].bytes.size()));
    }

    std::vector<HeapMode> heaps = {HeapMode::kDefault};
    if (!o.quick) heaps.push_back(HeapMode::kFixedTrim);
    // The --only text is looked for in the words "whole corpus", so "corpus" selects this row too.
    const bool withWholeCorpus =
        WuffsGif::Available() && (o.only.empty() || std::string("whole corpus").find(o.only) != std::string::npos);
    std::vector<Row> heapRows;
    // Declared outside the loop because `heapRows` still points at the first one when
    // PrintHeapTable runs. Each heap has its own, so the second pass does not overwrite it.
    Input wholes[2];
    for (const HeapMode heap : heaps) {
        std::vector<Row> rows;
        for (size_t i = 0; i < inputs.size(); ++i) rows.push_back(FileRow(o, filterPath, heap, inputs[i], files[i]));
        std::vector<std::string> notes;
        Row whole;
        if (withWholeCorpus &&
            WholeCorpusRow(o, filterPath, heap, wholes[heap == HeapMode::kDefault ? 0 : 1], whole, notes))
            rows.push_back(whole);
        SayWuffsMissing();
        PrintSpeedTable(o, heap, rows, notes);
        if (heap == HeapMode::kDefault) heapRows = rows;
    }
    PrintHeapTable(heapRows);

    if (!o.skipExtras) {
        for (const HeapMode heap : heaps) TableChild(o, filterPath, heap, "setup");
        TableChild(o, filterPath, HeapMode::kDefault, "restore");
    }

    std::error_code ec;
    // With an error code, a folder that cannot be removed neither throws nor changes the exit
    // status.
    std::filesystem::remove_all(folder, ec);
    return 0;
}

} // namespace bench
