#pragma once

inline constexpr char kVersionText[] = "0.4.0";

// The two lines printed first on every run.
void print_banner();
void print_usage();
