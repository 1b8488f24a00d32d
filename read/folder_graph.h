#pragma once

#include <stdint.h>

#include "codec/branch_filter.h"
#include "codec/stepped_stream.h"
#include "format/folder.h"
#include "format/header_cursor.h"

// One folder record: its coders, bind pairs and packed-stream inputs. The
// graph is checked as it is read: every input is fed exactly once, by a
// packed stream or by another coder, and no coder feeds itself.
[[nodiscard]] int read_folder(HeaderCursor* cursor, Folder* folder);
// Coders in an order in which each one's inputs are ready before it runs.
void folder_decode_order(const Folder* folder, uint8_t order[kMaxFolderCoders]);
// The coder whose output feeds input, or -1 when a packed stream feeds it.
int folder_input_source(const Folder* folder, uint8_t input);
// The packed stream (0-based inside the folder) that feeds input, or -1.
int folder_input_pack(const Folder* folder, uint8_t input);
// Fails when a method is not one the decoder has.
[[nodiscard]] int check_folder_methods(const Folder* folder);
// Whether a coder of the folder decrypts.
bool folder_is_encrypted(const Folder* folder);
// The decoder of the DecodeStep shape a method names, if it has one.
bool folder_stepped_method(Method method, SteppedMethod* stepped);
// The branch filter a method names (x86 for any other).
BranchArch folder_branch_arch(Method method);
