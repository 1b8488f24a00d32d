// The RISC-V branch filter's decoder (7z method ID 0B). The encoder wrote
// the targets of JAL with rd x1 or x5, and of AUIPC followed by an
// instruction taking AUIPC's rd as its base, as absolute addresses in an
// order that compresses better; an AUIPC with rd x2 that would read as such
// a pair was swapped into another form so that it comes back unchanged.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Decodes in place from stream position start and returns how many leading
// bytes are final (the others need the 8 bytes after them, as
// branch_filter_decode describes).
size_t riscv_filter_decode(uint32_t start, uint8_t* data, size_t size);
