// Data failures (a damaged header, a stream that does not decode, a CRC that
// does not match) are found deep in the reader, which knows neither the
// archive's path nor the entry being read. The command adds them, once, so
// that the message says where the damage is.
#pragma once

// Appends ", in ARCHIVE" (", at ENTRY in ARCHIVE" with an entry) to the
// recorded data failure, unless it already names the archive or the entry;
// failures of memory, reads and Ctrl-C are left as they are. Returns 1.
[[nodiscard]] int name_failure_place(const char* archive, const char* entry);
