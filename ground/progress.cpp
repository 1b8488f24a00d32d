/*
 * Tracks one report in a single static record, which progress_begin fills, progress_step reads and
 * progress_end resets. Each step first decides whether a poll is due, then checks for a stop
 * request, and only then considers drawing.
 */
#include "ground/progress.h"

#include "ground/last_error.h"
#include "platform/platform.h"

namespace {

// The platform is asked only every so many bytes or calls.
constexpr uint64_t kPollBytes = 64 * 1024;
// Bounds the calls between polls, so tiny steps still notice a stop request.
constexpr uint32_t kPollCalls = 256;
constexpr uint64_t kQuietMilliseconds = 1000;
constexpr uint64_t kRedrawMilliseconds = 250;
constexpr uint64_t kMebibyte = 1024 * 1024;

struct Report {
  bool active;
  bool visible;
  const char* what;
  uint64_t total;
  uint64_t started;
  uint64_t last_drawn;
  uint64_t last_polled;
  uint32_t calls;
  size_t drawn_length;  // 0: nothing on the line
};

Report report;

// "12.3": MiB with one decimal, from integers (the firmware's printf has no %f).
void format_mebibytes(char* out, size_t size, uint64_t bytes) {
  // Cut, not rounded: 1572864 bytes give 15 tenths, shown as "1.5".
  const uint64_t tenths = bytes * 10 / kMebibyte;
  snprintf(out, size, "%llu.%llu", static_cast<unsigned long long>(tenths / 10),
           static_cast<unsigned long long>(tenths % 10));
}

void draw(uint64_t done) {
  char done_text[32];
  char total_text[32];
  char line[128];
  format_mebibytes(done_text, sizeof(done_text), done);
  int length;
  if (report.total != 0) {
    const uint64_t shown = done > report.total ? report.total : done;
    format_mebibytes(total_text, sizeof(total_text), report.total);
    length = snprintf(line, sizeof(line), "\r%s %3u%% (%s of %s MiB)", report.what,
                      static_cast<unsigned>(shown * 100 / report.total), done_text, total_text);
  } else {
    length = snprintf(line, sizeof(line), "\r%s %s MiB", report.what, done_text);
  }
  if (length <= 0) return;
  fputs(line, stderr);
  fflush(stderr);
  // snprintf returns the untruncated length, so a cut line counts as the 127 characters really
  // written.
  const size_t used = static_cast<size_t>(length) < sizeof(line) ? length : sizeof(line) - 1;
  // Keeps the longest length drawn, since a shorter redraw leaves the old tail on the screen for
  // progress_clear to erase.
  if (used > report.drawn_length) report.drawn_length = used;
}

}  // namespace

void progress_begin(const char* what, uint64_t total_bytes) {
  // Must come before the reset, which would lose drawn_length and leave an old line standing.
  progress_end();
  report = Report{};
  report.active = true;
  report.visible = TarnelProgressVisible() != 0;
  report.what = what;
  report.total = total_bytes;
  report.started = TarnelMilliseconds();
}

int progress_interrupted() {
  if (ShellGetExecutionBreakFlag()) return fail("interrupted");
  return 0;
}

int progress_step(uint64_t done_bytes) {
  // A count that restarts lower would wrap the unsigned subtraction below.
  if (done_bytes < report.last_polled) report.last_polled = done_bytes;
  if (done_bytes - report.last_polled < kPollBytes && ++report.calls < kPollCalls) return 0;
  report.last_polled = done_bytes;
  report.calls = 0;
  // Checked before the report's state, so a stop request also works outside a report or with the
  // line hidden.
  if (progress_interrupted() != 0) return 1;
  if (!report.active || !report.visible) return 0;
  const uint64_t now = TarnelMilliseconds();
  if (now - report.started < kQuietMilliseconds) return 0;
  // Zero means nothing has been drawn yet, so the first drawing skips the redraw interval.
  if (report.last_drawn != 0 && now - report.last_drawn < kRedrawMilliseconds) return 0;
  report.last_drawn = now;
  draw(done_bytes);
  return 0;
}

void progress_clear() {
  if (report.drawn_length != 0) {
    char blank[136];
    const size_t length =
        report.drawn_length < sizeof(blank) - 2 ? report.drawn_length : sizeof(blank) - 2;
    blank[0] = '\r';
    memset(blank + 1, ' ', length);
    // Overwrites the last space. drawn_length includes the leading carriage return, so a length of
    // 3 leaves two spaces for two visible characters, and the cursor ends at the line's start.
    blank[length] = '\r';
    blank[length + 1] = '\0';
    fputs(blank, stderr);
    fflush(stderr);
  }
  report.drawn_length = 0;
}

void progress_end() {
  progress_clear();
  report = Report{};
}
