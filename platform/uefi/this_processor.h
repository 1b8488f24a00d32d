// What a job may ask of the processor it runs on, without the firmware.
#pragma once

#include "platform/uefi/firmware.h"

// The processor's own hardware ID (the x2APIC or APIC ID, MPIDR's affinity
// fields on AArch64): the same on every call on one processor, different
// between processors.
UINT64 this_processor_id();

// Drops the processor's cached address translations. QEMU's emulation
// resizes a processor's translation cache only when it is flushed: an
// application processor that starts a long job on the small cache of an
// idle one would code at about 0.6 times the boot processor's speed. On
// hardware it costs a few hundred page walks.
void renew_address_translations();
