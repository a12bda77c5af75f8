// A process-wide recorder of labelled time stamps, written to "stamp_record.log" in the
// current directory when recording stops. Stamps count only between stamp_init and
// stamp_stop; outside that span every call does nothing.
//
// Thread-safe: every operation takes one lock.
#pragma once

#include <cstddef>

// Room for this many stamps (a 10 MiB buffer of 88-byte entries).
inline constexpr size_t kStampCapacity = 10485760 / 88;

// Reads the counter frequency and allocates the buffer; recording is on, and the result true,
// only when both succeed. A second call while recording changes nothing and returns true.
bool stamp_init();
// Stores the label (at most 79 characters are kept) with the counter's value now, when
// recording is on and the buffer has room; otherwise does nothing. A null label is ignored.
void stamp_record(const char* label);
// Writes (or overwrites) "stamp_record.log": one line per stamp, "%80s\t%12.3f\n", the label
// right-aligned and the milliseconds since the first stamp. Does nothing when the file
// cannot be created.
void stamp_dump();
// When recording is on: dumps, frees the buffer and turns recording off.
void stamp_stop();
