// Standard output whose failure (a full disk, a closed descriptor, a reader gone)
// is said once with the system's reason and turns the exit status to 1.
#pragma once

// A closed 0, 1 or 2 would be taken by the next file the tool opens, and our lines would
// land in a PNG or a GIF: each is held by /dev/null opened read-only, so that writing
// to it fails with EBADF as writing to the closed descriptor would. Called first thing.
void HoldClosedStandardStreams();

// True while everything written to std::cout has gone out; on the first failure notes the
// system's reason (errno then), so call it right after the writes it judges.
bool StandardOutputWritten();

// "giffilter: cannot write to standard output: REASON" on stderr, with the noted reason or `cause`.
void SayStandardOutputFailed(int cause);

// Flushes std::cout: `status` when all of it was written, else says why once and gives 1.
int FinishStandardOutput(int status);
