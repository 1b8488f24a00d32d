#pragma once

// Prints the recorded failure where failures go (ground/diagnostic_line.h);
// skipped without pool memory.
void print_failure_report();
