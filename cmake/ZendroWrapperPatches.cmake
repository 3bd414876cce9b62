# JUCE's format wrappers, and single sources of other JUCE modules, compiled from copies of
# Debian's sources with our patches applied.
#
# The patches live in formats/patches (each says at its top what it mends and why); the copies are
# made at configure time in the build folder, with the wrapper's own helper headers beside them
# (links to Debian's, or patched copies) so its relative includes resolve, and take the place of
# Debian's source in JUCE's wrapper target.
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

# zendro_link_tree(SOURCE TARGET [PREFIX P] [REAL_FOLDERS F...] [KEEP K...])
#   Makes TARGET a real folder holding a link to each entry of SOURCE (a folder that was one link,
#   as in older build folders, becomes real). Paths are below the tree's root (P is TARGET's own
#   path there, ending in "/", or empty): those in REAL_FOLDERS are made real folders the same way,
#   those in KEEP are left for a copy written there, and a link in their place is removed, so the
#   copy is never written through it into Debian's folder.
function(zendro_link_tree source target)
    cmake_parse_arguments(PARSE_ARGV 2 ARG "" "PREFIX" "REAL_FOLDERS;KEEP")
    if(IS_SYMLINK "${target}")
        file(REMOVE "${target}")
    endif()
    file(MAKE_DIRECTORY "${target}")
    file(GLOB entries LIST_DIRECTORIES true RELATIVE "${source}" "${source}/*")
    foreach(entry IN LISTS entries)
        set(path "${ARG_PREFIX}${entry}")
        set(link "${target}/${entry}")
        if(path IN_LIST ARG_REAL_FOLDERS)
            zendro_link_tree("${source}/${entry}" "${link}" PREFIX "${path}/"
                             REAL_FOLDERS ${ARG_REAL_FOLDERS} KEEP ${ARG_KEEP})
        elseif(path IN_LIST ARG_KEEP)
            if(IS_SYMLINK "${link}")
                file(REMOVE "${link}")
            endif()
        elseif(NOT IS_SYMLINK "${link}")
            file(REMOVE_RECURSE "${link}")
            file(CREATE_LINK "${source}/${entry}" "${link}" SYMBOLIC)
        endif()
    endforeach()
endfunction()

# The wrappers' helper headers (utility/ beside the copies): links to Debian's headers, but for
# those patched with zendro_patch_wrapper_helper. Links, not copies: the wrapper also reaches these
# headers through the module's include path, and clang tells two copies of one header apart
# (#pragma once would not hold). A patched header is included by the wrappers only.
function(zendro_link_wrapper_helpers)
    get_property(patched GLOBAL PROPERTY ZENDRO_PATCHED_WRAPPER_HELPERS)
    zendro_link_tree("${JUCE_MODULES_DIR}/juce_audio_plugin_client/utility"
                     "${CMAKE_BINARY_DIR}/patched-juce/juce_audio_plugin_client/utility" KEEP ${patched})
endfunction()

# zendro_patch_wrapper_helper(HEADER PATCH...)
#   HEADER  one of the wrappers' helper headers, below juce_audio_plugin_client/utility
#           (juce_LinuxMessageThread.h); every wrapper patched here includes the patched copy.
function(zendro_patch_wrapper_helper header)
    set_property(GLOBAL APPEND PROPERTY ZENDRO_PATCHED_WRAPPER_HELPERS "${header}")
    zendro_link_wrapper_helpers()
    zendro_apply_patches("${JUCE_MODULES_DIR}/juce_audio_plugin_client/utility/${header}"
                         "${CMAKE_BINARY_DIR}/patched-juce/juce_audio_plugin_client/utility/${header}" ${ARGN})
endfunction()

# zendro_patch_wrapper(FORMAT WRAPPER_SOURCE PATCH...)
#   FORMAT          JUCE's wrapper target suffix (VST3, VST)
#   WRAPPER_SOURCE  the wrapper's source below juce_audio_plugin_client (VST3/juce_VST3_Wrapper.cpp)
function(zendro_patch_wrapper format wrapper_source)
    set(client "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
    set(copy_root "${CMAKE_BINARY_DIR}/patched-juce/juce_audio_plugin_client")
    set(original "${client}/${wrapper_source}")
    set(patched "${copy_root}/${wrapper_source}")

    zendro_link_wrapper_helpers()
    zendro_apply_patches("${original}" "${patched}" ${ARGN})

    # Debian's wrapper unit only includes the wrapper source; the copy takes its place.
    get_target_property(sources juce_audio_plugin_client_${format} INTERFACE_SOURCES)
    list(FILTER sources EXCLUDE REGEX "/juce_audio_plugin_client_${format}[0-9]*\\.cpp$")
    list(APPEND sources "${patched}")
    set_target_properties(juce_audio_plugin_client_${format} PROPERTIES INTERFACE_SOURCES "${sources}")
endfunction()

# zendro_patch_module_file(MODULE PATH PATCH...)
#   MODULE  a JUCE module compiled from its one unit MODULE.cpp (juce_gui_basics)
#   PATH    a source the unit includes, below the module's folder (windows/juce_ComponentPeer.cpp,
#           native/x11/juce_linux_XWindowSystem.cpp)
#
# The unit includes its sources by paths relative to itself, so the copy is a tree of its own: the
# unit copied, the patched files, real folders along their paths, and links to everything else in
# the module (links, not copies, for the same reason as the wrapper's helper headers above). A
# module may have several patched files (one call each). Every library that compiles the module
# gets the patched copy.
function(zendro_patch_module_file module relative_file)
    set(module_dir "${JUCE_MODULES_DIR}/${module}")
    set(copy_root "${CMAKE_BINARY_DIR}/patched-juce/${module}")

    set_property(GLOBAL APPEND PROPERTY ZENDRO_PATCHED_FILES_${module} "${relative_file}")
    get_property(patched_files GLOBAL PROPERTY ZENDRO_PATCHED_FILES_${module})

    # The folders on the way to a patched file are real, the patched files are left to
    # zendro_apply_patches, everything else is a link into Debian's module.
    set(real_folders "")
    foreach(file IN LISTS patched_files)
        get_filename_component(folder "${file}" DIRECTORY)
        while(NOT folder STREQUAL "")
            list(APPEND real_folders "${folder}")
            get_filename_component(folder "${folder}" DIRECTORY)
        endwhile()
    endforeach()

    zendro_link_tree("${module_dir}" "${copy_root}" REAL_FOLDERS ${real_folders} KEEP ${patched_files} "${module}.cpp")
    configure_file("${module_dir}/${module}.cpp" "${copy_root}/${module}.cpp" COPYONLY)
    zendro_apply_patches("${module_dir}/${relative_file}" "${copy_root}/${relative_file}" ${ARGN})

    get_target_property(sources ${module} INTERFACE_SOURCES)
    list(FILTER sources EXCLUDE REGEX "/${module}/${module}\\.cpp$")
    list(APPEND sources "${copy_root}/${module}.cpp")
    set_target_properties(${module} PROPERTIES INTERFACE_SOURCES "${sources}")
endfunction()
