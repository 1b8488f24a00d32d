#pragma once

#include "platform/platform.h"

inline constexpr char kVersionText[] = "0.4.0";

// The two lines printed first on every run.
void print_banner();
// The command forms, on stream (stdout when asked for).
void print_usage(FILE* stream);
