# JUCE is compiled once per configuration into a static library; everything else links it and
# sees the module headers and definitions through its interface, so no target compiles a module
# a second time.
#
#   zendro_juce          the modules the product needs (plug-in, unit tests, benchmark)
#   zendro_juce_hosting  the same modules with plug-in hosting enabled (test host and host tests)
#
# A binary links exactly one of the two.

set(ZENDRO_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

function(zendro_add_juce_library name)
    add_library(${name} STATIC)
    target_link_libraries(${name}
        PRIVATE
            juce::juce_audio_processors
            juce::juce_audio_formats
            juce::juce_dsp
            juce::juce_gui_extra
            juce::juce_recommended_config_flags
        PUBLIC
            ${ZENDRO_JUCE_SYSTEM_LIBRARIES})
    target_compile_definitions(${name} PUBLIC ${ZENDRO_JUCE_DEFINITIONS} ${ZENDRO_JUCE_PLATFORM_DEFINITIONS} ${ARGN})
    target_compile_options(${name} PRIVATE -w ${ZENDRO_JUCE_PLATFORM_OPTIONS})
    # Re-export what the module targets would have given a direct user.
    target_compile_definitions(${name} INTERFACE $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
    target_include_directories(${name} INTERFACE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
    if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
        target_link_libraries(${name} PUBLIC ${CMAKE_DL_LIBS} pthread)
    endif()
endfunction()

zendro_add_juce_library(zendro_juce)

zendro_add_juce_library(zendro_juce_hosting
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=1
    JUCE_PLUGINHOST_VST=1)

# VST2: JUCE's VST2 wrapper (the plug-in's VST target) and its VST2 hosting (the test host) both
# compile against our own interface headers in formats/vst2; there is no VST2 SDK here.
juce_set_vst2_sdk_path("${PROJECT_SOURCE_DIR}/formats/vst2")
target_link_libraries(zendro_juce_hosting PRIVATE juce_vst2_sdk)

if(ZENDRO_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(zendro_juce_hosting PRIVATE
        "-fsanitize-ignorelist=${PROJECT_SOURCE_DIR}/cmake/sanitizer-ignorelist.txt")
endif()

# Warnings for the product's own code.
add_library(zendro_warnings INTERFACE)
target_compile_options(zendro_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter
    $<$<CXX_COMPILER_ID:GNU>:-Wno-dangling-pointer>)
