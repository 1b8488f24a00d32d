#include "app/usage.h"

namespace {

constexpr char kAttribution[] = "Compression by the public-domain LZMA SDK\n";

constexpr const char* kForms[] = {
    "Usage:\n",
    "  Tarnel a archive.7z input-file-or-directory...\n",
    "  Tarnel x archive.7z [output-directory] [names...]\n",
    "  Tarnel e archive.7z [output-directory] [names...]\n",
    "  Tarnel t archive.7z [names...]\n",
    "  Tarnel l archive.7z [names...]\n",
    "  Tarnel -t\n",
    "  Tarnel -v\n",
    "Switches, anywhere after the command:\n",
    "  -o{dir}   output directory of x and e\n",
    "  -aoa      replace existing files (the default)\n",
    "  -aos      skip existing files\n",
    "  -mtm=off  a: store no modification times\n",
    "  -mtr=off  a: store no attributes\n",
    "  -slt      l: every field of each entry\n",
    "  -y        accepted; Tarnel never asks\n",
    "  --        no switches after this\n",
};

}  // namespace

void print_banner() {
  printf("Tarnel version %s\n", kVersionText);
  printf("%s", kAttribution);
}

void print_usage(FILE* stream) {
  if (kUsageHasOwnTitle) {
    char title[64];
    snprintf(title, sizeof(title), "Tarnel %s - LZMA1 7z utility for UEFI\n", kVersionText);
    fputs(title, stream);
    fputs(kAttribution, stream);
  }
  for (const char* line : kForms) fputs(line, stream);
}
