// Where an archive member goes, and the rule that keeps it inside the output
// directory.
#pragma once

#include "platform/owners.h"

// The output path of an entry, or an empty owner once the failure is
// recorded.
[[nodiscard]] HeapPtr<char> join_extraction_path(const char* output_directory, const char* name);
// True when the entry name could leave the output directory.
bool is_unsafe_member_name(const char* name);
