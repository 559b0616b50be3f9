// libFuzzer target for what a reply body from outside goes through: unscrambling, flattening
// and comma-list reading. Build and run (clang only):
//   cmake -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DZORVANE_FUZZ=ON -DZORVANE_BUILD_UI=OFF
//   cmake --build build/fuzz --target ReplyFuzzer && ctest --test-dir build/fuzz -L fuzz
// or simply `bash scripts/fuzz`. For a longer run:
//   build/fuzz/tests/fuzz/ReplyFuzzer -max_total_time=600 CORPUS_DIR tests/fuzz/seeds

#include "fuzz/ReplyPath.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zorvane::test::ExerciseReplyPath(std::string_view(reinterpret_cast<const char*>(data), size)))
        __builtin_trap();
    return 0;
}
