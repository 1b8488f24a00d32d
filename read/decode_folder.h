#pragma once

#include "format/solid_folder.h"

// Decodes the whole folder into a new unpacked_data buffer (kept in the
// folder on failure too, for its owner to release).
[[nodiscard]] int decode_folder(SolidFolder* folder);
