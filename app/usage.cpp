/*
 * Prints the banner to stdout and the usage text to a stream of the caller's choice. Neither call
 * flushes, so a caller that mixes stdout and stderr has to do that to keep the order.
 */
#include "app/usage.h"

namespace {

constexpr char kAttribution[] = "Compression by the public-domain LZMA SDK\n";

// Printed in this order by fputs, which adds no newline, so each string brings its own.
constexpr const char* kForms[] = {
    "A 7z archiver for UEFI. Usage:\n",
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
    "  -m0=lzma2 a: LZMA2 blocks coded on every core (-m0=lzma: one stream)\n",
    "  -mmt=N    a, x: N threads (on: one per processor, off: one)\n",
    "  -v{size}  a: volumes of size bytes, or k, m, g (NAME.001, .002, ...)\n",
    "  -mtm=off  a: store no modification times\n",
    "  -mtr=off  a: store no attributes\n",
    "  -slt      l: every field of each entry\n",
    "  -p{pw}    the password of an encrypted archive (-p alone: asked)\n",
    "  -mhe=on   a -p: encrypt the names too\n",
    "  -y        accepted; Tarnel asks only for a password\n",
    "  --        no switches after this\n",
};

}  // namespace

void print_banner() {
  printf("Tarnel version %s\n", kVersionText);
  // Passed through %s, the text is not read as a format, and a percent sign in it would print as
  // itself.
  printf("%s", kAttribution);
}

// Follows the banner.
void print_usage(FILE* stream) {
  for (const char* line : kForms) fputs(line, stream);
}
