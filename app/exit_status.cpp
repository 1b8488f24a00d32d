/*
 * Maps the kind of the last recorded error to an exit status, kExitFatal by default.
 */
#include "app/exit_status.h"

#include "ground/error_kind.h"

int failure_exit_status() {
  switch (last_error_kind()) {
    case ErrorKind::memory:
      return kExitOutOfMemory;
    case ErrorKind::interrupted:
      return kExitInterrupted;
    default:
      return kExitFatal;
  }
}
