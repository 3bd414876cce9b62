#pragma once

#include <cstddef>
#include <cstdint>

// libFuzzer's entry points, which every fuzz target defines; the replay runner calls them too.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);
