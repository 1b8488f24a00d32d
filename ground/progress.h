// The progress line of a long command and its stop on request. The line is
// drawn on standard error (never into standard output, so redirected output
// stays as it is), only after about a second of work and a few times a
// second at most; it is erased before any other line and at the end.
#pragma once

#include <stdint.h>

// Starts a report for what ("Compressing"); total_bytes 0 when unknown.
void progress_begin(const char* what, uint64_t total_bytes);
// done_bytes of the total are done. 1 with "interrupted" recorded when the
// user asked to stop (Ctrl-C, SIGINT): the caller ends its command. Cheap
// enough to call for every small piece of work; also safe outside a report.
[[nodiscard]] int progress_step(uint64_t done_bytes);
// The same stop check where no byte count fits (between files).
[[nodiscard]] int progress_interrupted();
// Erases the line, if one is drawn, before another line goes to the same
// console; the report goes on and draws it again at a later step.
void progress_clear();
// Clears the line, if one was drawn, and ends the report.
void progress_end();
