#include "app/dispatch.h"
#include "app/usage.h"

int main(int argc, char** argv) { return run_tarnel(argc, argv); }

// The firmware's own prompt (platform/uefi/prompt.cpp) enters here instead.
void tarnel_prompt_banner() { print_banner(); }
int tarnel_prompt_command(int argc, char** argv) { return run_typed_command(argc, argv); }
