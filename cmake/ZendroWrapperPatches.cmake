# JUCE's format wrappers, compiled from copies of Debian's sources with our patches applied.
#
# The patches live in formats/patches (each says at its top what it mends and why); the copies are
# made at configure time in the build folder, with a link to the wrapper's own helper headers beside
# them so its relative includes resolve, and take the place of Debian's source in JUCE's wrapper
# target.
# Every plug-in built here with that format (the product and the test fixtures) gets the patched
# wrapper. A patch that no longer applies stops the configuration.

find_program(ZENDRO_PATCH patch REQUIRED)

# zendro_patch_wrapper(FORMAT WRAPPER_SOURCE PATCH...)
#   FORMAT          JUCE's wrapper target suffix (VST3, VST)
#   WRAPPER_SOURCE  the wrapper's source below juce_audio_plugin_client (VST3/juce_VST3_Wrapper.cpp)
function(zendro_patch_wrapper format wrapper_source)
    set(client "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
    set(copy_root "${CMAKE_BINARY_DIR}/patched-juce/juce_audio_plugin_client")
    set(original "${client}/${wrapper_source}")
    set(patched "${copy_root}/${wrapper_source}")

    # A link, not a copy: the wrapper also reaches these headers through the module's include
    # path, and clang tells two copies of one header apart (#pragma once would not hold).
    file(MAKE_DIRECTORY "${copy_root}")
    if(NOT IS_SYMLINK "${copy_root}/utility")
        file(REMOVE_RECURSE "${copy_root}/utility")
        file(CREATE_LINK "${client}/utility" "${copy_root}/utility" SYMBOLIC)
    endif()

    # Debian ships the sources with CRLF line ends; the patches are plain text.
    file(READ "${original}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    file(WRITE "${patched}.orig" "${text}")

    foreach(patch_file IN LISTS ARGN)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${patch_file}")
    endforeach()

    set(input "${patched}.orig")
    set(step 0)
    foreach(patch_file IN LISTS ARGN)
        math(EXPR step "${step} + 1")
        set(output "${patched}.${step}")
        execute_process(COMMAND "${ZENDRO_PATCH}" --silent --force -o "${output}" -i "${patch_file}" "${input}"
                        RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "${patch_file} does not apply to ${original}:\n${out}${err}")
        endif()
        set(input "${output}")
    endforeach()
    configure_file("${input}" "${patched}" COPYONLY)

    # Debian's wrapper unit only includes the wrapper source; the copy takes its place.
    get_target_property(sources juce_audio_plugin_client_${format} INTERFACE_SOURCES)
    list(FILTER sources EXCLUDE REGEX "/juce_audio_plugin_client_${format}[0-9]*\\.cpp$")
    list(APPEND sources "${patched}")
    set_target_properties(juce_audio_plugin_client_${format} PROPERTIES INTERFACE_SOURCES "${sources}")
endfunction()
