// EFI_MP_SERVICES_PROTOCOL, as the Platform Initialization interfaces define it:
// gnu-efi has none of it. Only what Tarnel calls is typed; the rest are
// placeholders that keep the table's layout.
#pragma once

#include "platform/uefi/firmware.h"

#define TARNEL_MP_SERVICES_PROTOCOL_GUID \
  {0x3fdda605, 0xa76e, 0x4f46, {0xad, 0x29, 0x12, 0xf4, 0x53, 0x1b, 0x3d, 0x08}}

// StatusFlag bits of a processor.
inline constexpr UINT32 kProcessorIsBsp = 0x1;
inline constexpr UINT32 kProcessorEnabled = 0x2;
inline constexpr UINT32 kProcessorHealthy = 0x4;

// With the extended location of later releases: a firmware that fills in
// only the first part writes less than this, never more.
struct MpProcessorInformation {
  UINT64 ProcessorId;
  UINT32 StatusFlag;
  UINT32 Location[3];          // package, core, thread
  UINT32 ExtendedLocation[6];  // package, module, tile, die, core, thread
};

typedef VOID(EFIAPI* MpApProcedure)(VOID* argument);

struct MpServicesProtocol {
  EFI_STATUS(EFIAPI* GetNumberOfProcessors)(MpServicesProtocol* self, UINTN* processors,
                                            UINTN* enabled_processors);
  EFI_STATUS(EFIAPI* GetProcessorInfo)(MpServicesProtocol* self, UINTN processor,
                                       MpProcessorInformation* information);
  VOID* StartupAllAPs;
  // Non-blocking when done_event is given: it is signalled once the
  // procedure has returned. A timeout of 0 waits for ever.
  EFI_STATUS(EFIAPI* StartupThisAP)(MpServicesProtocol* self, MpApProcedure procedure,
                                    UINTN processor, EFI_EVENT done_event,
                                    UINTN timeout_microseconds, VOID* argument,
                                    BOOLEAN* finished);
  VOID* SwitchBSP;
  VOID* EnableDisableAP;
  EFI_STATUS(EFIAPI* WhoAmI)(MpServicesProtocol* self, UINTN* processor);
};

static_assert(sizeof(MpProcessorInformation) == 48);
static_assert(offsetof(MpServicesProtocol, StartupThisAP) == 3 * sizeof(void*));
static_assert(offsetof(MpServicesProtocol, WhoAmI) == 6 * sizeof(void*));
