/*
 * Plays the host for a single GIF and prints, in order, the entry-point calls it makes and the
 * output calls the filter answers with. traceSections drives the session, and traceCall runs as
 * the callback inside those calls. The two meet in the Tracer: the callback records breaks and
 * counts calls, and the loop reads them to choose its next step. Sections run only after a
 * successful open, and the close follows them even when they failed.
 */
#include "commands.h"

#include "call_format.h"
#include "counted.h"
#include "describe.h"
#include "file_name_json.h"
#include "decode_report.h"
#include "inputs.h"
#include "json_report.h"
#include "standard_output.h"

#include <iostream>
#include <memory>

namespace {

// Reaches traceCall as the untyped ctx pointer, so it must stay in place for as long as the
// session can make calls.
struct Tracer {
    bool json = false;                  // a JSON object per line instead of text
    const FhSession* session = nullptr; // asked for the cause at each SOAbort
    TraceState state;
    uint16_t lastBreak = 0;             // code of the latest SOBreak within the current entry-point call
    uint64_t calls = 0;                 // output calls so far
};

int16_t traceCall(void* ctx, const FhCall* call, int16_t policyAnswer) {
    auto* tracer = static_cast<Tracer*>(ctx);
    ++tracer->calls;
    if (call->id == SO_BREAK) {
        tracer->lastBreak = static_cast<uint16_t>(call->args[0]);
    }
    // Fetched before the line is formatted, so that the line of the abort itself can carry the
    // cause. The session is null until fhSessionBegin has returned.
    if (call->id == SO_ABORT && tracer->session != nullptr) {
        tracer->state.fatalCause = fhSessionFatalCause(tracer->session);
    }
    // Both branches hand over the state, and its rows and header are what traceSections checks
    // after a read. Leaving out the formatting would leave those checks without their numbers.
    if (tracer->json) {
        std::cout << jsonLine(callJson(*call, policyAnswer, tracer->state)) << '\n';
    } else {
        std::cout << "  " << formatCall(*call, policyAnswer, tracer->state) << '\n';
    }
    standardOutputWritten(); // notes the reason of a failure while it is fresh
    // The policy's answer goes back unchanged, so tracing does not alter what the filter is told.
    return policyAnswer;
}

// An entry-point call: "VwStreamRead" as text, {"entry":"VwStreamRead"} as JSON, with `fields` after it.
void traceEntry(const Tracer& tracer, const std::string& name, const JsonObject& fields, const std::string& text) {
    if (tracer.json) {
        JsonObject object = {{"entry", name}};
        object.update(fields);
        std::cout << jsonLine(object) << '\n';
    } else {
        std::cout << name << text << '\n';
    }
    standardOutputWritten();
}

// Lets unique_ptr end the session on every way out of runTrace.
struct SessionEnd {
    void operator()(FhSession* session) const { fhSessionEnd(session); }
};

// Failed is returned only after the reason has been diagnosed, so the caller adds no message of
// its own.
enum class Step { NextRead, NextSection, Done, Failed };

// What the host does after an entry-point call, going by the break it answered.
Step afterBreak(uint16_t code) {
    switch (code) {
    case GF_BREAK_NEXT_IMAGE: return Step::NextSection;
    case GF_BREAK_END_OF_FILE: return Step::Done;
    // Takes in 0, the value lastBreak is reset to: a read without a break is followed by another
    // read.
    default: return Step::NextRead;
    }
}

// Runs the sections of an opened stream the way fhDecode does, printing each entry-point call.
Step traceSections(FhSession* session, Tracer& tracer, const std::string& file) {
    // The loop has no bound of its own; it goes on only while a section ends with the next-image
    // break.
    for (uint32_t image = 0;; ++image) {
        traceEntry(tracer, "VwStreamSection", {{"image", image}}, " (image " + std::to_string(image) + ")");
        // Cleared before the call, or a next-image break left from the previous section would be
        // taken for this one's answer.
        tracer.lastBreak = 0;
        if (fhSessionSection(session) == FH_CALL_ABORTED) {
            diagnose(file, "image " + std::to_string(image) + ": the filter aborted (code " +
                               std::to_string(fhSessionAbortCode(session)) + ") while starting the section");
            return Step::Failed;
        }
        // A header-only section ends with break 2 at its start.
        Step step = tracer.lastBreak == GF_BREAK_END_OF_FILE ? Step::Done : Step::NextRead;
        while (step == Step::NextRead) {
            traceEntry(tracer, "VwStreamRead", JsonObject::object(), "");
            tracer.lastBreak = 0;
            // traceCall raises the count during the read. If it is 40 before and still 40 after,
            // the read brought nothing.
            const uint64_t callsBefore = tracer.calls;
            if (fhSessionRead(session) == FH_CALL_ABORTED) {
                diagnose(file, "image " + std::to_string(image) + ": the filter aborted (code " +
                                   std::to_string(fhSessionAbortCode(session)) + ") after " +
                                   counted(tracer.state.rows, "row", "rows"));
                return Step::Failed;
            }
            // A read that says nothing, or rows past the height, would never end.
            if (tracer.calls == callsBefore || tracer.state.rows > tracer.state.header.height) {
                diagnose(file, "image " + std::to_string(image) + ": the filter made no progress; trace stopped");
                return Step::Failed;
            }
            step = afterBreak(tracer.lastBreak);
        }
        // Only a warning: 60 rows of a height of 100 are reported, but the step stands and the
        // trace goes on or ends as the break says.
        if (tracer.state.rows < tracer.state.header.height) {
            diagnose(file, "warning: image " + std::to_string(image) + " ended early after " +
                               std::to_string(tracer.state.rows) + " of " +
                               counted(tracer.state.header.height, "row", "rows"));
        }
        if (step != Step::NextSection) {
            return step;
        }
    }
}

} // namespace

int runTrace(const FhFilter* filter, const std::string& file, uint32_t xmpFlags, bool json) {
    const InputFile input = singleInput(file);
    if (!input.problem.empty()) {
        diagnose(file, input.problem);
        return kExitFileFailed;
    }
    std::string error;
    // Input already held in memory is read from there, otherwise the file is opened. The memory
    // stream is given a pointer into input.data, so input has to outlive it.
    HostStream* stream = input.data ? fhStreamFromMemory(input.data->data(), input.data->size())
                                    : openInputStream(file, error);
    if (stream == nullptr) {
        // Only openInputStream can fill in error, so an empty one means that the memory stream
        // could not be made.
        diagnose(file, error.empty() ? "cannot open: out of memory" : error);
        return kExitFileFailed;
    }
    // Declared before the session and so destroyed after it: ctx still points to a live Tracer
    // while the session is being ended.
    Tracer tracer;
    tracer.json = json;
    FhParams params{};
    params.breakPolicy = FH_BREAKS_CONTINUE;
    params.openFlags = xmpFlags;
    params.onCall = traceCall;
    params.ctx = &tracer;
    const std::unique_ptr<FhSession, SessionEnd> session(fhSessionBegin(filter, &params));
    if (!session) {
        // The session's deleter does not cover the stream, which has to be closed by hand here.
        stream->Close(stream);
        diagnose(file, "the filter could not make an instance");
        return kExitFileFailed;
    }
    tracer.session = session.get();

    int16_t status = 0;
    fhSessionOpen(session.get(), stream, GF_FILTER_ID, &status);
    JsonObject opened;
    addFileName(opened, file);
    opened["status"] = status;
    // Printed after the call, unlike the other entry lines, because it carries the status. Output
    // calls made during the open therefore appear above it.
    traceEntry(tracer, "VwStreamOpen", opened,
               " " + file + " -> " + std::to_string(status) + " (" + describeOpenStatus(status) + ")");
    // Stays Failed when the open is refused, which then gives kExitFileFailed.
    Step outcome = Step::Failed;
    if (status == GF_OPEN_OK) {
        outcome = traceSections(session.get(), tracer, file);
        traceEntry(tracer, "VwStreamClose", JsonObject::object(), "");
        fhSessionClose(session.get());
    } else {
        diagnose(file, describeOpenStatus(status) + " (open status " + std::to_string(status) + ")");
    }
    stream->Close(stream);
    return finishStandardOutput(outcome == Step::Failed ? kExitFileFailed : kExitOk);
}
