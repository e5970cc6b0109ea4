#include "commands/command.h"

#include "commands/command_options.h"

#include "reports/call_format.h"
#include "reports/counted.h"
#include "reports/damage_report.h"
#include "reports/describe.h"
#include "reports/file_name_json.h"
#include "reports/decode_report.h"
#include "inputs/inputs.h"
#include "reports/json_report.h"
#include "reports/one_line.h"
#include "reports/standard_output.h"
#include "reports/verdict.h"

#include <iostream>
#include <new>
#include <memory>

namespace {

struct Tracer {
    bool json = false;                  // a JSON object per line instead of text
    const FhSession* session = nullptr; // asked for the cause at each SOAbort
    TraceState state;
    uint16_t lastBreak = 0;      // code of the latest SOBreak within the current entry-point call
    uint64_t calls = 0;          // output calls so far
    uint32_t paletteEntries = 0; // SOPaletteEntry calls since the latest SOImageHeader
    Grade worst = Grade::Clean;  // of what the warnings told: damage records, notes
};

int16_t TraceCall(void* ctx, const FhCall* call, int16_t policyAnswer) {
    auto* tracer = static_cast<Tracer*>(ctx);
    ++tracer->calls;
    if (call->id == SO_BREAK) {
        tracer->lastBreak = static_cast<uint16_t>(call->args[0]);
    }
    if (call->id == SO_IMAGE_HEADER) {
        tracer->paletteEntries = 0;
    } else if (call->id == SO_PALETTE_ENTRY) {
        ++tracer->paletteEntries;
    }
    if (call->id == SO_ABORT && tracer->session != nullptr) {
        tracer->state.fatalCause = fhSessionFatalCause(tracer->session);
    }
    if (tracer->json) {
        std::cout << JsonLine(CallJson(*call, policyAnswer, tracer->state)) << '\n';
    } else {
        std::cout << "  " << FormatCall(*call, policyAnswer, tracer->state) << '\n';
    }
    StandardOutputWritten(); // notes the reason of a failure while it is fresh
    return policyAnswer;
}

// An entry-point call: "VwStreamRead" as text, {"entry":"VwStreamRead"} as JSON, with `fields` after it.
void TraceEntry(const Tracer& tracer, const std::string& name, const JsonObject& fields, const std::string& text) {
    if (tracer.json) {
        JsonObject object = {{"entry", name}};
        object.update(fields);
        std::cout << JsonLine(object) << '\n';
    } else {
        std::cout << name << text << '\n';
    }
    StandardOutputWritten();
}

struct SessionEnd {
    void operator()(FhSession* session) const { fhSessionEnd(session); }
};

enum class Step { NextRead, NextSection, Done, Failed };

// What the host does after an entry-point call, going by the break it answered.
Step AfterBreak(uint16_t code) {
    switch (code) {
        case GF_BREAK_NEXT_IMAGE:
            return Step::NextSection;
        case GF_BREAK_END_OF_FILE:
            return Step::Done;
        default:
            return Step::NextRead;
    }
}

// The image the trace has seen since its header, as far as the damage words need it.
FhImage TracedImage(const Tracer& tracer) {
    FhImage image{};
    image.header = tracer.state.header;
    image.paletteSize = tracer.paletteEntries;
    image.rowsDelivered = tracer.state.rows;
    return image;
}

// The record after the section's last break, and a warning when it tells damage. A cut in the
// data is said by the warning on the rows; the record adds its pixel there.
void TraceDamage(FhSession* session, Tracer& tracer, const std::string& file, uint32_t index) {
    const GfDamage damage = fhSessionDamage(session);
    const FhImage image = TracedImage(tracer);
    const bool hasHeader = image.header.size != 0;
    TraceEntry(tracer, "damage", {{"damage", DamageJson(damage)}, {"image", index}},
               " (image " + std::to_string(index) + "): " + DamageRecordText(damage, hasHeader ? &image : nullptr));
    const std::string label = "warning: image " + std::to_string(index);
    const bool cutTold = EndedEarly(image) && damage.end == GF_END_DATA_CUT;
    const std::string rows = std::to_string(image.rowsDelivered) + " of " + Counted(image.header.height, "row", "rows");
    if (cutTold) {
        Diagnose(file,
                 "warning: truncated: image " + std::to_string(index) + " ends after " + rows + "; its data is cut " +
                     EndPlace(damage, image));
        tracer.worst = Worse(tracer.worst, Grade::Cut);
    } else if (EndedEarly(image)) {
        Diagnose(file, label + " ended early after " + rows);
        tracer.worst = Worse(tracer.worst, Grade::Damage);
    }
    if (const std::string sentence = DamageSentence(damage, image, cutTold); !sentence.empty()) {
        Diagnose(file, label + ": " + sentence);
    }
    tracer.worst = Worse(tracer.worst, DamageGrade(damage));
}

// The walk's notes at the end of the trace, and a warning for each; a missing trailer goes
// without one where the file is cut, which the rows' warning says.
void TraceNotes(FhSession* session, Tracer& tracer, const std::string& file, const FileDocument& blocks) {
    uint32_t count = 0;
    const GfNote* notes = fhSessionNotes(session, &count);
    const std::vector<GfNote> list(notes, notes + count);
    std::string text;
    for (const GfNote& note : list) {
        text += (text.empty() ? "" : "; ") + NoteSentence(note, blocks);
        if (note.kind != GF_NOTE_NO_TRAILER || !blocks.Cut()) {
            Diagnose(file, "warning: note: " + NoteSentence(note, blocks));
            tracer.worst = Worse(tracer.worst, Grade::Note);
        } else {
            tracer.worst = Worse(tracer.worst, Grade::Cut);
        }
    }
    TraceEntry(tracer, "notes", {{"notes", NotesJson(list)}},
               " (" + std::to_string(list.size()) + ")" + (text.empty() ? "" : ": " + text));
}

// Runs the sections of an opened stream the way fhDecode does, printing each entry-point call.
Step TraceSections(FhSession* session, Tracer& tracer, const std::string& file) {
    for (uint32_t image = 0;; ++image) {
        TraceEntry(tracer, "VwStreamSection", {{"image", image}}, " (image " + std::to_string(image) + ")");
        tracer.lastBreak = 0;
        if (fhSessionSection(session) == FH_CALL_ABORTED) {
            Diagnose(file,
                     "image " + std::to_string(image) + ": the filter aborted (code " +
                         std::to_string(fhSessionAbortCode(session)) + ") while starting the section");
            return Step::Failed;
        }
        // A header-only section ends with break 2 at its start.
        Step step = tracer.lastBreak == GF_BREAK_END_OF_FILE ? Step::Done : Step::NextRead;
        while (step == Step::NextRead) {
            TraceEntry(tracer, "VwStreamRead", JsonObject::object(), "");
            tracer.lastBreak = 0;
            const uint64_t callsBefore = tracer.calls;
            if (fhSessionRead(session) == FH_CALL_ABORTED) {
                Diagnose(file,
                         "image " + std::to_string(image) + ": the filter aborted (code " +
                             std::to_string(fhSessionAbortCode(session)) + ") after " +
                             Counted(tracer.state.rows, "row", "rows"));
                return Step::Failed;
            }
            // A read that says nothing, or rows past the height, would never end.
            if (tracer.calls == callsBefore || tracer.state.rows > tracer.state.header.height) {
                Diagnose(file, "image " + std::to_string(image) + ": the filter made no progress; trace stopped");
                return Step::Failed;
            }
            step = AfterBreak(tracer.lastBreak);
        }
        TraceDamage(session, tracer, file, image);
        if (step != Step::NextSection) {
            return step;
        }
    }
}

struct TraceOptions {
    uint32_t xmpFlags = 0;
    bool json = false;
    FailOn failOn = FailOn::Unreadable; // what the file must hold to fail the run
};

// Every output routine call of one file, in order, one per line (a JSON object each with `json`),
// each image's damage record after its last break and the file's notes at the end.
int RunTrace(const FhFilter* filter, const std::string& file, const TraceOptions& options) {
    InputFile input;
    HostStream* stream = OpenSingleInput(file, input);
    if (stream == nullptr) {
        return kExitFileFailed;
    }
    const FileDocument blocks(input); // for the words of the notes
    Tracer tracer;
    tracer.json = options.json;
    FhParams params{};
    params.breakPolicy = FH_BREAKS_CONTINUE;
    params.openFlags = options.xmpFlags;
    params.onCall = TraceCall;
    params.ctx = &tracer;
    const std::unique_ptr<FhSession, SessionEnd> session(fhSessionBegin(filter, &params));
    if (!session) {
        stream->Close(stream);
        Diagnose(file, "the filter could not make an instance");
        return kExitFileFailed;
    }
    tracer.session = session.get();

    int16_t status = 0;
    fhSessionOpen(session.get(), stream, GF_FILTER_ID, &status);
    JsonObject opened;
    AddFileName(opened, file);
    opened["status"] = status;
    TraceEntry(tracer, "VwStreamOpen", opened,
               " " + OneLine(file) + " -> " + std::to_string(status) + " (" + DescribeOpenStatus(status) + ")");
    Step outcome = Step::Failed;
    if (status == GF_OPEN_OK) {
        outcome = TraceSections(session.get(), tracer, file);
        TraceEntry(tracer, "VwStreamClose", JsonObject::object(), "");
        fhSessionClose(session.get());
    } else if (const std::string failure = OpenFailure(status, blocks); !failure.empty()) {
        Diagnose(file, failure);
    } else if (blocks.Cut()) {
        Diagnose(file, CutLine(blocks, 0));
    } else {
        outcome = Step::Done; // a GIF of no images: the open is all there is to trace
    }
    TraceNotes(session.get(), tracer, file, blocks);
    stream->Close(stream);
    const Grade worst = outcome == Step::Failed ? Grade::Unreadable : tracer.worst;
    return FinishStandardOutput(ExitStatusOf(worst, options.failOn));
}

class TraceCommand : public Command {
public:
    explicit TraceCommand(CLI::App& parent)
        : Command(parent.add_subcommand("trace", "Print every output routine call the filter makes, in order")) {
        CLI::App* trace = App();
        trace->add_option("file", file_, "GIF file")->required()->type_name("FILE");
        trace->add_flag("--json", options_.json, "One JSON object per call, one per line");
        failOn_.Declare(trace);
        xmp_.Declare(trace);
    }

    std::string UsageProblem() override {
        std::string problem;
        options_.failOn = failOn_.Value(problem);
        return problem;
    }

    int Run(const FhFilter* filter) override {
        options_.xmpFlags = xmp_.OpenFlags();
        try {
            return RunTrace(filter, file_, options_);
        } catch (const std::bad_alloc&) {
            return FailOutOfMemory(file_);
        }
    }

private:
    std::string file_;
    TraceOptions options_;
    XmpMode xmp_;
    FailOnOption failOn_;
};

} // namespace

std::unique_ptr<Command> MakeTraceCommand(CLI::App& parent) { return std::make_unique<TraceCommand>(parent); }
