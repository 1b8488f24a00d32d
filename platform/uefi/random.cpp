// The firmware's random source for salts and IVs: EFI_RNG_PROTOCOL with its
// default algorithm.
#include "platform/uefi/firmware.h"

extern "C" EFI_STATUS TarnelRandomBytes(void* buffer, UINTN size) {
  EFI_GUID guid = EFI_RNG_PROTOCOL_GUID;
  void* found = nullptr;
  if (EFI_ERROR(BS->LocateProtocol(&guid, nullptr, &found)) || found == nullptr) {
    return EFI_UNSUPPORTED;
  }
  auto* rng = static_cast<EFI_RNG_PROTOCOL*>(found);
  const EFI_STATUS status = rng->GetRNG(rng, nullptr, size, static_cast<UINT8*>(buffer));
  return EFI_ERROR(status) ? EFI_UNSUPPORTED : EFI_SUCCESS;
}
