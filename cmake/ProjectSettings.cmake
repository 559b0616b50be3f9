# One interface target carries the language standard, warnings and sanitizers for every target.
option(ZORVANE_WERROR "Treat warnings as errors" OFF)
option(ZORVANE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(ZORVANE_FUZZ "Build the libFuzzer targets in tests/fuzz (clang only)" OFF)

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

add_library(zorvane_settings INTERFACE)
target_compile_features(zorvane_settings INTERFACE cxx_std_20)
target_compile_options(zorvane_settings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                                  -Wno-missing-field-initializers)
if(ZORVANE_WERROR)
    target_compile_options(zorvane_settings INTERFACE -Werror)
endif()
if(ZORVANE_SANITIZE)
    target_compile_options(zorvane_settings INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                      -fno-sanitize-recover=undefined)
    target_link_options(zorvane_settings INTERFACE -fsanitize=address,undefined)
endif()
if(ZORVANE_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "ZORVANE_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
    endif()
    # Every library gets coverage feedback and the sanitizers; only the fuzzers link libFuzzer's main.
    target_compile_options(zorvane_settings INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                                                      -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(zorvane_settings INTERFACE -fsanitize=address,undefined)
endif()

# Windows resources (the manifest) are compiled by windres.
if(WIN32)
    enable_language(RC)
endif()

# zorvane_windows_manifest(TARGET): the installer's application manifest in a Windows executable.
function(zorvane_windows_manifest target)
    if(WIN32)
        target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/windows/manifest.rc)
    endif()
endfunction()
