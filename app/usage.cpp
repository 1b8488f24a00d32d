#include "app/usage.h"

#include "platform/platform.h"

namespace {

constexpr char kAttribution[] = "Compression by the public-domain LZMA SDK\n";

}  // namespace

void print_banner() {
  printf("Tarnel version %s\n", kVersionText);
  printf("%s", kAttribution);
}

// Follows the banner.
void print_usage() {
  printf("A 7z archiver for UEFI. Usage:\n");
  printf("  Tarnel a [-m0=lzma2] [-mmt=N] [-v{size}[k|m|g]] archive.7z input-file-or-directory\n");
  printf("  Tarnel x archive.7z [output-directory]\n");
  printf("  Tarnel l archive.7z\n");
  printf("  Tarnel -t\n");
  printf("  Tarnel -v\n");
}
