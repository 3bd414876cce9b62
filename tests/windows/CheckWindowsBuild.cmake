# Runs the Windows zendro-host under Wine (cmake -P, called by the tests in this folder).
#
#   MODE=info     the Windows plug-in loads and shows its fifteen host parameters
#   MODE=render   a short signal rendered through the Windows plug-in matches the Linux build's
#                 render with the same settings, within TOLERANCE
#   MODE=state    a state saved by the Windows plug-in restores the same values in the Linux one,
#                 and the other way round
#   MODE=exports  the binary exports exactly the symbols in EXPORTS (comma-separated)
#   MODE=imports  every DLL the binary imports is a Windows system DLL: Wine has it in system32
#   MODE=sandbox  points the Wine prefix's data folders of the product (presets in ProgramData,
#                 favourites in the user's AppData) at empty folders below SANDBOX
#
# Every program runs with HOME and the XDG data and configuration folders in a folder of its own
# below SANDBOX, emptied first: neither the Linux host nor Wine reads the user's presets.
# The largest difference, the exports and the imports are printed, so the test log records them.

if(NOT DEFINED TOLERANCE)
    set(TOLERANCE 1e-5)
endif()

# Settings that take the signal through the chain: the Focus filters, the PURE saturation,
# Dimension, both dynamics processors, the clipper, the limiter and the true-peak stage under a
# ceiling the signal reaches, at the default and at the highest quality, with dither and without
# stereo link. GRIT and WARM solve their circuits with exp and log, whose last bits differ between
# the two maths libraries: they differ by up to about 2e-5 (GRIT 60 %, WARM 80 % at Pristine),
# twice this test's bound, so they are left out. "Linear Phase" stays off: its FIR is built on a
# worker thread and takes over when it is ready, so its output differs from one load to the next
# on any one platform.
set(cases
    "focus=65 push=40 harmonics=60 harmonics_type=1 dimension=30 ceiling=-3 input_gain=6"
    "focus=30 push=70 harmonics=80 harmonics_type=1 dimension=60 ceiling=-1 input_gain=3 output_gain=-2 quality=3 dither=2 stlink=0")

set(home "${SANDBOX}/home-${MODE}-${FORMAT}")
file(REMOVE_RECURSE "${home}")
file(MAKE_DIRECTORY "${home}")
set(sandboxed env "HOME=${home}" "XDG_DATA_HOME=${home}/.local/share" "XDG_CONFIG_HOME=${home}/.config")
set(wine env "WINEPREFIX=${WINE_PREFIX}" WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml=" "${WINE}")

function(run)
    execute_process(COMMAND ${sandboxed} ${ARGN} WORKING_DIRECTORY "${WORK_DIR}"
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        string(REPLACE ";" " " command "${ARGN}")
        message(FATAL_ERROR "failed (${rc}): ${command}\n${out}${err}")
    endif()
    # Windows console output ends its lines with CR LF.
    string(REPLACE "\r" "" out "${out}")
    set(out "${out}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "sandbox")
    # The prefix belongs to this build's tests. A real folder found in place of a link (left by a
    # run by hand) is moved aside, not deleted.
    file(GLOB user_folders LIST_DIRECTORIES true "${WINE_PREFIX}/drive_c/users/*/AppData/Roaming")
    set(index 0)
    foreach(parent IN ITEMS "${WINE_PREFIX}/drive_c/ProgramData" ${user_folders})
        math(EXPR index "${index} + 1")
        set(target "${SANDBOX}/wine-data-${index}")
        file(REMOVE_RECURSE "${target}")
        file(MAKE_DIRECTORY "${target}" "${parent}")
        set(folder "${parent}/Tolvan Audio")
        if(IS_SYMLINK "${folder}")
            file(REMOVE "${folder}")
        elseif(EXISTS "${folder}")
            string(TIMESTAMP stamp "%Y%m%d-%H%M%S")
            file(RENAME "${folder}" "${folder} (kept ${stamp})")
        endif()
        file(CREATE_LINK "${target}" "${folder}" SYMBOLIC)
        message("${folder} -> ${target}")
    endforeach()
elseif(MODE STREQUAL "info")
    run(${wine} "${WINDOWS_HOST}" info "${WINDOWS_PLUGIN}")
    message("${out}")
    string(REGEX MATCHALL "(^|\n)[0-9]+\t" rows "${out}")
    list(LENGTH rows count)
    if(NOT count EQUAL 15)
        message(FATAL_ERROR "the Windows build shows ${count} host parameters, not 15")
    endif()
    if(NOT out MATCHES "\nlatency\t[0-9]+")
        message(FATAL_ERROR "the Windows build reports no latency")
    endif()
elseif(MODE STREQUAL "render")
    run("${LINUX_HOST}" generate signal.wav --seconds 1)
    set(index 0)
    foreach(case IN LISTS cases)
        math(EXPR index "${index} + 1")
        separate_arguments(words UNIX_COMMAND "${case}")
        set(settings "")
        foreach(word IN LISTS words)
            list(APPEND settings --set "${word}")
        endforeach()
        run("${LINUX_HOST}" render "${LINUX_PLUGIN}" signal.wav linux-${index}.wav ${settings})
        set(linux_latency "${out}")
        run(${wine} "${WINDOWS_HOST}" render "${WINDOWS_PLUGIN}" signal.wav windows-${index}.wav ${settings})
        if(NOT linux_latency STREQUAL out)
            message(FATAL_ERROR "${case}: latency differs: Linux ${linux_latency}, Windows ${out}")
        endif()
        run("${LINUX_HOST}" compare linux-${index}.wav windows-${index}.wav --tolerance ${TOLERANCE})
        message("${FORMAT} ${case}: Windows against Linux render: ${out}${linux_latency}")
    endforeach()
elseif(MODE STREQUAL "state")
    list(GET cases 1 case)
    separate_arguments(words UNIX_COMMAND "${case}")
    set(settings "")
    foreach(word IN LISTS words)
        list(APPEND settings --set "${word}")
    endforeach()
    run("${LINUX_HOST}" generate short.wav --seconds 0.1)
    run("${LINUX_HOST}" render "${LINUX_PLUGIN}" short.wav linux-short.wav ${settings} --save-state linux.state)
    run(${wine} "${WINDOWS_HOST}" render "${WINDOWS_PLUGIN}" short.wav windows-short.wav ${settings} --save-state windows.state)
    run("${LINUX_HOST}" info "${LINUX_PLUGIN}" --state linux.state)
    set(expected "${out}")
    if(expected MATCHES "\tfocus\tFocus\t50\t50\t")
        message(FATAL_ERROR "the saved state did not keep the settings:\n${expected}")
    endif()
    run("${LINUX_HOST}" info "${LINUX_PLUGIN}" --state windows.state)
    if(NOT out STREQUAL expected)
        message(FATAL_ERROR "the Windows state restores on Linux as\n${out}\ninstead of\n${expected}")
    endif()
    run(${wine} "${WINDOWS_HOST}" info "${WINDOWS_PLUGIN}" --state linux.state)
    if(NOT out STREQUAL expected)
        message(FATAL_ERROR "the Linux state restores on Windows as\n${out}\ninstead of\n${expected}")
    endif()
    message("${FORMAT} ${case}: both states restore on both platforms as\n${expected}")
elseif(MODE STREQUAL "exports")
    run("${OBJDUMP}" -p "${BINARY}")
    # The export table lists "[ordinal] name" lines after its header, up to an empty line.
    string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)*" table "${out}")
    string(REGEX MATCHALL "\t\\[ *[0-9]+\\] [^\n]+" rows "${table}")
    set(names "")
    foreach(row IN LISTS rows)
        string(REGEX REPLACE "^\t\\[ *[0-9]+\\] " "" name "${row}")
        list(APPEND names "${name}")
    endforeach()
    list(SORT names)
    string(REPLACE "," ";" expected "${EXPORTS}")
    list(SORT expected)
    message("exports: ${names}")
    if(NOT names STREQUAL expected)
        message(FATAL_ERROR "exports ${names}, expected ${expected}")
    endif()
elseif(MODE STREQUAL "imports")
    run("${OBJDUMP}" -p "${BINARY}")
    string(REGEX MATCHALL "DLL Name: [^\n]+" rows "${out}")
    set(dlls "")
    foreach(row IN LISTS rows)
        string(REPLACE "DLL Name: " "" dll "${row}")
        list(APPEND dlls "${dll}")
    endforeach()
    message("imports: ${dlls}")
    if(NOT dlls)
        message(FATAL_ERROR "no imports found in ${BINARY}")
    endif()
    foreach(dll IN LISTS dlls)
        string(TOLOWER "${dll}" name)
        if(NOT EXISTS "${WINE_PREFIX}/drive_c/windows/system32/${name}")
            message(FATAL_ERROR "${dll} is not a Windows system DLL")
        endif()
    endforeach()
else()
    message(FATAL_ERROR "unknown MODE ${MODE}")
endif()
