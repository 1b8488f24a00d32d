#include "app/dispatch.h"

int main(int argc, char** argv) { return run_tarnel(argc, argv); }
