# JUCE's format wrappers, and single sources of other JUCE modules, compiled from copies of
# Debian's sources with our patches applied.
#
# The patches live in formats/patches (each says at its top what it mends and why); the copies are
# made at configure time in the build folder, with a link to the wrapper's own helper headers beside
# them so its relative includes resolve, and take the place of Debian's source in JUCE's wrapper
# target.
# Every plug-in built here with that format (the product and the test fixtures) gets the patched
# wrapper. A patch that no longer applies stops the configuration.

find_program(ZENDRO_PATCH patch REQUIRED)

# zendro_apply_patches(ORIGINAL PATCHED PATCH...)
#   Writes ORIGINAL with each PATCH applied in turn to PATCHED; stops the configuration when one
#   does not apply.
function(zendro_apply_patches original patched)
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
endfunction()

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

    zendro_apply_patches("${original}" "${patched}" ${ARGN})

    # Debian's wrapper unit only includes the wrapper source; the copy takes its place.
    get_target_property(sources juce_audio_plugin_client_${format} INTERFACE_SOURCES)
    list(FILTER sources EXCLUDE REGEX "/juce_audio_plugin_client_${format}[0-9]*\\.cpp$")
    list(APPEND sources "${patched}")
    set_target_properties(juce_audio_plugin_client_${format} PROPERTIES INTERFACE_SOURCES "${sources}")
endfunction()

# zendro_patch_module_file(MODULE FOLDER/FILE PATCH...)
#   MODULE       a JUCE module compiled from its one unit MODULE.cpp (juce_gui_basics)
#   FOLDER/FILE  a source the unit includes, one folder down (windows/juce_ComponentPeer.cpp)
#
# The unit includes its sources by paths relative to itself, so the copy is a tree of its own:
# the unit copied, the patched file, and links to everything else in the module (links, not
# copies, for the same reason as the wrapper's helper headers above). Every library that compiles
# the module gets the patched copy.
function(zendro_patch_module_file module relative_file)
    set(module_dir "${JUCE_MODULES_DIR}/${module}")
    set(copy_root "${CMAKE_BINARY_DIR}/patched-juce/${module}")
    get_filename_component(folder "${relative_file}" DIRECTORY)
    get_filename_component(name "${relative_file}" NAME)

    # Links to every entry of DIR below the module, except the one named in EXCEPT.
    function(link_entries dir except)
        file(MAKE_DIRECTORY "${copy_root}/${dir}")
        file(GLOB entries LIST_DIRECTORIES true RELATIVE "${module_dir}/${dir}" "${module_dir}/${dir}/*")
        foreach(entry IN LISTS entries)
            set(link "${copy_root}/${dir}/${entry}")
            if(entry STREQUAL except OR IS_SYMLINK "${link}")
                continue()
            endif()
            file(REMOVE_RECURSE "${link}")
            file(CREATE_LINK "${module_dir}/${dir}/${entry}" "${link}" SYMBOLIC)
        endforeach()
    endfunction()

    # The folder holding the patched file and the unit are real; the rest are links.
    if(IS_SYMLINK "${copy_root}/${folder}")
        file(REMOVE "${copy_root}/${folder}")
    endif()
    file(MAKE_DIRECTORY "${copy_root}")
    file(GLOB top LIST_DIRECTORIES true RELATIVE "${module_dir}" "${module_dir}/*")
    foreach(entry IN LISTS top)
        set(link "${copy_root}/${entry}")
        # A real folder holds a file that an earlier call for this module patched.
        if(entry STREQUAL folder OR entry STREQUAL "${module}.cpp" OR IS_SYMLINK "${link}"
           OR (IS_DIRECTORY "${link}" AND NOT IS_SYMLINK "${link}"))
            continue()
        endif()
        file(REMOVE_RECURSE "${link}")
        file(CREATE_LINK "${module_dir}/${entry}" "${link}" SYMBOLIC)
    endforeach()
    link_entries("${folder}" "${name}")
    configure_file("${module_dir}/${module}.cpp" "${copy_root}/${module}.cpp" COPYONLY)
    zendro_apply_patches("${module_dir}/${relative_file}" "${copy_root}/${relative_file}" ${ARGN})

    get_target_property(sources ${module} INTERFACE_SOURCES)
    list(FILTER sources EXCLUDE REGEX "/${module}/${module}\\.cpp$")
    list(APPEND sources "${copy_root}/${module}.cpp")
    set_target_properties(${module} PROPERTIES INTERFACE_SOURCES "${sources}")
endfunction()
