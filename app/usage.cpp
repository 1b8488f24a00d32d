#include "app/usage.h"

#include "platform/platform.h"

namespace {

constexpr char kAttribution[] = "Compression by the public-domain LZMA SDK\n";

}  // namespace

void print_banner() {
  printf("Tarnel version %s\n", kVersionText);
  printf("%s", kAttribution);
}

void print_usage() {
  printf("Tarnel %s - LZMA1 7z utility for UEFI\n", kVersionText);
  printf("%s", kAttribution);
  printf("Usage:\n");
  printf("  Tarnel a archive.7z input-file-or-directory\n");
  printf("  Tarnel a -v{size}[k|m|g] archive.7z input-file-or-directory\n");
  printf("  Tarnel x archive.7z [output-directory]\n");
  printf("  Tarnel l archive.7z\n");
  printf("  Tarnel -t\n");
  printf("  Tarnel -v\n");
}
