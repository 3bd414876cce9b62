# Sanitizer and fuzzing builds. Each belongs in a build folder of its own, so JUCE is compiled
# once per configuration:
#
#   ZENDRO_SANITIZE  AddressSanitizer + UndefinedBehaviorSanitizer on everything, JUCE included
#   ZENDRO_FUZZ      libFuzzer coverage on everything and the fuzz targets (clang only)
#   ZENDRO_TSAN      ThreadSanitizer (see the top-level CMakeLists.txt)
#
# The README's testing section has the commands.

option(ZENDRO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(ZENDRO_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

if(ZENDRO_SANITIZE AND ZENDRO_TSAN)
    message(FATAL_ERROR "ZENDRO_SANITIZE and ZENDRO_TSAN need separate build folders")
endif()

if(ZENDRO_SANITIZE)
    # Every UB finding stops the program, so a test cannot pass over one.
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=address,undefined)

    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        # The plug-in is a shared library that the host tests load: both use one shared runtime
        # (clang links a static one into executables only), found through the rpath.
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-x86_64.so
                        OUTPUT_VARIABLE ZENDRO_ASAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
        get_filename_component(ZENDRO_ASAN_RUNTIME_DIR "${ZENDRO_ASAN_RUNTIME}" DIRECTORY)
        add_link_options(-shared-libasan "LINKER:-rpath,${ZENDRO_ASAN_RUNTIME_DIR}")
    endif()

    # The sanitizers' default options (see the file), in every program built from here on.
    add_library(zendro_sanitizer_defaults OBJECT "${CMAKE_CURRENT_LIST_DIR}/ZendroSanitizerDefaults.cpp")
    link_libraries("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:zendro_sanitizer_defaults>")
endif()

if(ZENDRO_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "ZENDRO_FUZZ needs clang (for example -DCMAKE_CXX_COMPILER=clang++-14)")
    endif()

    # Coverage for everything the targets reach, JUCE's value-tree reader included; only the
    # targets themselves link libFuzzer's main.
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
