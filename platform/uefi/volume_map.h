// What the prompt's map prints: a line for each volume.
#pragma once

void print_volume_map();
