// What kind of failure the last-error record holds, told from its words:
// the exit status and the reading of encrypted data need to know whether a
// failure was the machine's (memory, a read, a stop on request) or the data's.
#pragma once

enum class ErrorKind { data, memory, interrupted, read };

ErrorKind last_error_kind();
