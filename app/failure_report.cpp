/*
 * Hands the text of the last recorded error to the diagnostic printer.
 */
#include "app/failure_report.h"

#include "ground/diagnostic_line.h"
#include "ground/last_error.h"

void print_failure_report() { print_diagnostic_line(last_error_text()); }
