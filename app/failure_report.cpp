#include "app/failure_report.h"

#include "ground/diagnostic_line.h"
#include "ground/last_error.h"

CHAR16* widen_failure_line(const char* text) { return widen_diagnostic_line(text); }

void print_failure_report() { print_diagnostic_line(last_error_text()); }
