#pragma once

#include "create/input_set.h"
#include "format/byte_buffer.h"

// kName: every entry's name in UTF-16LE with its terminator.
[[nodiscard]] int write_names_property(ByteBuffer* header, const InputSet* set);
