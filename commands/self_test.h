#pragma once

// The -t command: a compress/decompress round trip of a fixed sample.
[[nodiscard]] int run_self_test();
