#include "platform/uefi/this_processor.h"

#if defined(__x86_64__)

namespace {

constexpr UINT32 kTopologyLeaf = 0xb;

void cpuid(UINT32 leaf, UINT32 subleaf, UINT32 out[4]) {
  __asm__ volatile("cpuid"
                   : "=a"(out[0]), "=b"(out[1]), "=c"(out[2]), "=d"(out[3])
                   : "a"(leaf), "c"(subleaf));
}

}  // namespace

UINT64 this_processor_id() {
  UINT32 r[4];
  cpuid(0, 0, r);
  if (r[0] >= kTopologyLeaf) {
    UINT32 topology[4];
    cpuid(kTopologyLeaf, 0, topology);
    if (topology[1] != 0) return topology[3];  // the x2APIC ID
  }
  cpuid(1, 0, r);
  return r[1] >> 24;  // the initial APIC ID
}

void renew_address_translations() {
  UINT64 root = 0;
  __asm__ volatile("mov %%cr3, %0" : "=r"(root));
  __asm__ volatile("mov %0, %%cr3" : : "r"(root) : "memory");
}

#elif defined(__aarch64__)

UINT64 this_processor_id() {
  UINT64 mpidr = 0;
  __asm__ volatile("mrs %0, mpidr_el1" : "=r"(mpidr));
  constexpr UINT64 kAffinity = 0xff00ffffffULL;  // Aff3, Aff2, Aff1, Aff0
  return mpidr & kAffinity;
}

// The firmware may run at EL1 or EL2, each with its own translation regime;
// with no MP services on the AArch64 firmware we know, nothing is dropped.
void renew_address_translations() {}

#else
#error "this_processor: no processor ID for this architecture"
#endif
