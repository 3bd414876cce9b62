# The Windows editor under Wine, driven by the Windows zendro-host's editor command as a user
# drives it (cmake -P, called by the tests in this folder), beside the Linux build's editor:
#
#   MODE=layout    at SIZE px: the header, band, panel, knob rims and connectors sit where the
#                  Linux editor has them, and the two shots differ only in the odd pixel of text
#   MODE=veil      with power off the veil covers the controls below the header, as on Linux
#   MODE=spectrum  a 1 kHz sine at -20 dBFS draws its peak in the column the Linux editor uses
#   MODE=presets   a name typed into the save screen saves a preset in the Windows presets folder
#                  of the prefix, and the delete dialog moves it into the recycle bin (Wine's is
#                  the desktop's trash; a prefix without one shows the alert, which the Linux
#                  tests cover)
#   MODE=menu      the settings menu opens and each of its rows gives one gesture
#   MODE=dpi       with Windows at 150 % (LogPixels 144) the editor opens at 1.5 times its size,
#                  drawn at that resolution (as sharp as the Linux editor at that size)
#
# Each editor runs on an X server of its own (xvfb-run -a); Wine's windows live there too. HOME and
# the XDG folders point into SANDBOX; the prefix's data folders are the sandbox's (the test
# "windows: wine data folders").

set(home "${SANDBOX}/home-editor-${MODE}-${FORMAT}")
file(REMOVE_RECURSE "${home}" "${WORK_DIR}")
file(MAKE_DIRECTORY "${home}" "${WORK_DIR}")
set(sandboxed env "HOME=${home}" "XDG_DATA_HOME=${home}/.local/share" "XDG_CONFIG_HOME=${home}/.config")
set(wine_env "WINEPREFIX=${WINE_PREFIX}" WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml=")
set(display xvfb-run -a -s "-screen 0 1400x1100x24")

# run_editor(PLATFORM OUT.png ARGS...) sets `out` to what the command printed (CR LF made LF).
get_filename_component(wine_dir "${WINE}" DIRECTORY)
set(wineserver "${wine_dir}/wineserver")

function(run_editor platform shot)
    if(platform STREQUAL "windows")
        # A server of this prefix left by an earlier run kept that run's (gone) X display.
        execute_process(COMMAND env ${wine_env} "${wineserver}" -k OUTPUT_QUIET ERROR_QUIET)
        execute_process(COMMAND env ${wine_env} "${wineserver}" -w OUTPUT_QUIET ERROR_QUIET TIMEOUT 30)
        set(command ${display} env ${wine_env} "${WINE}" "${WINDOWS_HOST}" editor "${WINDOWS_PLUGIN}")
    else()
        set(command ${display} "${LINUX_HOST}" editor "${LINUX_PLUGIN}")
    endif()
    execute_process(COMMAND ${sandboxed} ${command} "${shot}" ${ARGN} WORKING_DIRECTORY "${WORK_DIR}"
        RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 120)
    string(REPLACE "\r" "" output "${output}")
    if(NOT rc EQUAL 0)
        string(REPLACE ";" " " text "${command} ${shot} ${ARGN}")
        message(FATAL_ERROR "the ${platform} editor failed (${rc}): ${text}\n${output}${errors}")
    endif()
    set(out "${output}" PARENT_SCOPE)
endfunction()

function(image_check)
    execute_process(COMMAND env ${wine_env} "${WINE}" "${IMAGE_CHECK}" ${ARGN} WORKING_DIRECTORY "${WORK_DIR}"
        RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    string(REPLACE "\r" "" output "${output}")
    string(STRIP "${output}" output)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "zendro-image-check ${ARGN} failed: ${output}${errors}")
    endif()
    set(out "${output}" PARENT_SCOPE)
endfunction()

# probe_colour(OUTPUT "X,Y" VARIABLE): the probe's #AARRGGBB as "R;G;B" (decimal).
function(probe_colour output point variable)
    string(REPLACE "," "\t" key "${point}")
    if(NOT output MATCHES "probe\t${key}\t#FF([0-9A-F][0-9A-F])([0-9A-F][0-9A-F])([0-9A-F][0-9A-F])")
        message(FATAL_ERROR "no probe at ${point} in:\n${output}")
    endif()
    set(rgb "")
    foreach(hex IN ITEMS "${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}" "${CMAKE_MATCH_3}")
        math(EXPR value "0x${hex}")
        list(APPEND rgb "${value}")
    endforeach()
    set(${variable} "${rgb}" PARENT_SCOPE)
endfunction()

# The largest channel difference of two "R;G;B" colours.
function(colour_distance a b variable)
    set(largest 0)
    foreach(i RANGE 2)
        list(GET a ${i} x)
        list(GET b ${i} y)
        math(EXPR d "${x} - ${y}")
        if(d LESS 0)
            math(EXPR d "-${d}")
        endif()
        if(d GREATER largest)
            set(largest ${d})
        endif()
    endforeach()
    set(${variable} ${largest} PARENT_SCOPE)
endfunction()

# expect_probe(OUTPUT "X,Y" RRGGBB TOLERANCE WHAT)
function(expect_probe output point expected tolerance what)
    probe_colour("${output}" "${point}" actual)
    string(SUBSTRING "${expected}" 0 2 r)
    string(SUBSTRING "${expected}" 2 2 g)
    string(SUBSTRING "${expected}" 4 2 b)
    math(EXPR r "0x${r}")
    math(EXPR g "0x${g}")
    math(EXPR b "0x${b}")
    colour_distance("${actual}" "${r};${g};${b}" d)
    if(d GREATER tolerance)
        message(FATAL_ERROR "${what}: the Windows editor shows ${actual} at ${point}, not #${expected} (within ${tolerance})")
    endif()
endfunction()

function(expect_size output width height)
    if(NOT output MATCHES "(^|\n)size\t${width}\t${height}\n")
        message(FATAL_ERROR "the editor is not ${width} x ${height}:\n${output}")
    endif()
endfunction()

set(header B91C1C)
set(panel DC2626)
set(knob_rim EF4444)
# Design points: header, band, panel; knob centres and rims; connector strokes.
set(layout_points 300,44 4,270 4,300 10,530 150,60 96,410 300,410 504,410 37,428 155,428 241,428 359,428
    445,428 563,428 190,430 400,430 225,580 375,580 220,330 380,330)
set(probe_args "")
foreach(point IN LISTS layout_points)
    list(APPEND probe_args --probe ${point})
endforeach()

function(expect_layout output)
    foreach(point IN ITEMS 300,44 4,270 150,60)
        expect_probe("${output}" ${point} ${header} 3 "header and band")
    endforeach()
    foreach(point IN ITEMS 4,300 10,530)
        expect_probe("${output}" ${point} ${panel} 3 "panel")
    endforeach()
    foreach(point IN ITEMS 96,410 300,410 504,410)
        expect_probe("${output}" ${point} ${header} 6 "knob body")
    endforeach()
    foreach(point IN ITEMS 37,428 155,428 241,428 359,428 445,428 563,428)
        expect_probe("${output}" ${point} ${knob_rim} 12 "knob rim")
    endforeach()
endfunction()

# expect_same_probes(WINDOWS LINUX TOLERANCE POINT...): Windows against Linux, probe by probe,
# within TOLERANCE steps of colour.
function(expect_same_probes windows linux tolerance)
    foreach(point IN LISTS ARGN)
        probe_colour("${windows}" ${point} w)
        probe_colour("${linux}" ${point} l)
        colour_distance("${w}" "${l}" d)
        if(d GREATER tolerance)
            message(FATAL_ERROR "at ${point} Windows shows ${w}, Linux ${l}")
        endif()
    endforeach()
endfunction()

# expect_similar(A B MAX_MILLIONTHS WHAT): the share of pixels that differ clearly stays at most
# MAX_MILLIONTHS of a million.
function(expect_similar a b max_millionths what)
    image_check(diff "${a}" "${b}")
    message("${FORMAT} ${what}: Windows against Linux: ${out}")
    if(NOT out MATCHES "^differing\t([0-9.]+)\tmillionths\t([0-9]+)\t")
        message(FATAL_ERROR "unexpected answer: ${out}")
    endif()
    if(CMAKE_MATCH_2 GREATER max_millionths)
        message(FATAL_ERROR "${what}: ${CMAKE_MATCH_1} of the pixels differ between Windows and Linux (at most ${max_millionths} millionths)")
    endif()
endfunction()

if(MODE STREQUAL "layout")
    # A Windows VST2 host cannot resize a plug-in's window (JUCE's VST2 editor there takes its size
    # from the plug-in, from its state or its resize corner): its size comes with the state, as
    # in a saved project.
    set(size_args --size ${SIZE})
    if(FORMAT STREQUAL "VST2")
        run_editor(linux sized.png --size ${SIZE} --save-state sized.state)
        set(size_args --state sized.state)
    endif()
    run_editor(windows windows.png ${size_args} --wait 300 ${probe_args})
    set(windows "${out}")
    run_editor(linux linux.png ${size_args} --wait 300 ${probe_args})
    set(linux "${out}")
    expect_size("${windows}" ${SIZE} ${SIZE})
    expect_layout("${windows}")
    expect_same_probes("${windows}" "${linux}" 12 ${layout_points})
    # Only the odd pixel of text differs (glyphs from GDI on Windows, FreeType on Linux): 0.4 % of
    # the pixels at 450 px, where positions round at 0.75 of the design, 0.01 % at 600 and 900.
    expect_similar(windows.png linux.png 10000 "at ${SIZE} px")
elseif(MODE STREQUAL "veil")
    set(args --set power=0 --wait 300 --probe 4,270 --probe 300,44 --probe 10,530)
    run_editor(windows windows.png ${args})
    set(windows "${out}")
    # The veil: the panel under black at 89/255, over the band below the header; the header clear.
    expect_probe("${windows}" 4,270 C51F1F 4 "the veil over the band")
    expect_probe("${windows}" 300,44 ${header} 3 "the header above the veil")
    run_editor(linux linux.png ${args})
    expect_same_probes("${windows}" "${out}" 3 4,270 300,44 10,530)
elseif(MODE STREQUAL "spectrum")
    run_editor(windows silence.png --wait 800)
    run_editor(windows sine.png --sine 1000:-20 --wait 1500)
    image_check(peak sine.png silence.png)
    set(windows "${out}")
    run_editor(linux linux-silence.png --wait 800)
    run_editor(linux linux-sine.png --sine 1000:-20 --wait 1500)
    image_check(peak linux-sine.png linux-silence.png)
    set(linux "${out}")
    message("${FORMAT} spectrum of a 1 kHz sine: Windows ${windows}, Linux ${linux}")
    if(NOT windows MATCHES "^peak\t([0-9]+)\t([0-9]+)$")
        message(FATAL_ERROR "the Windows editor draws no spectrum for the sine: ${windows}")
    endif()
    set(column ${CMAKE_MATCH_1})
    string(REGEX REPLACE "^peak\t([0-9]+)\t.*" "\\1" linux_column "${linux}")
    # 1 kHz lies at x 337.4 of the display's log scale (16 Hz to 25 kHz over 600 px).
    math(EXPR apart "${column} - ${linux_column}")
    if(column LESS 336 OR column GREATER 339 OR apart GREATER 1 OR apart LESS -1)
        message(FATAL_ERROR "the peak lies in column ${column} on Windows, ${linux_column} on Linux (1 kHz is at 337.4)")
    endif()
elseif(MODE STREQUAL "presets")
    set(user_folder "${WINE_PREFIX}/drive_c/ProgramData/Tolvan Audio/presets/Zendro/User")
    set(name "Späte Nacht ${FORMAT}")
    file(REMOVE "${user_folder}/${name}.tln")
    # Combo, then the browser's save icon, the name field; type, Return.
    run_editor(windows saved.png --click 300,24 --wait 300 --click 440,24 --wait 300 --click 301,326 --wait 200
        --type "${name}" --key return --wait 400)
    if(NOT EXISTS "${user_folder}/${name}.tln")
        file(GLOB found "${user_folder}/*")
        message(FATAL_ERROR "no preset \"${name}\" in the Windows presets folder ${user_folder}; there: ${found}")
    endif()
    message("${FORMAT}: saved ${user_folder}/${name}.tln")
    # Combo, the User category (below Favorites), its first preset, the delete icon, confirm.
    run_editor(windows deleted.png --click 300,24 --wait 300 --click 205,101 --wait 300 --click 321,68 --wait 300
        --click 472,24 --wait 300 --click 390,374 --wait 600)
    # Wine keeps its recycle bin in the desktop's trash of HOME.
    file(GLOB_RECURSE trashed "${home}/.local/share/Trash/files/*.tln")
    if(EXISTS "${user_folder}/${name}.tln")
        file(REMOVE "${user_folder}/${name}.tln")
        message(FATAL_ERROR "the preset was not deleted:\n${out}")
    elseif(NOT trashed MATCHES "/${name}\\.tln")
        message(FATAL_ERROR "the deleted preset is not in the recycle bin (${trashed}):\n${out}")
    endif()
    message("${FORMAT}: deleted into the recycle bin: ${trashed}")
elseif(MODE STREQUAL "menu")
    run_editor(windows menu.png --log-params log.txt --click 572,24 --wait 300
        --click 400,53 --wait 150 --click 400,83 --wait 150 --click 400,113 --wait 150
        --click 573,146 --wait 150 --click 573,176 --wait 300 --probe 450,60)
    expect_probe("${out}" 450,60 450A0A 12 "the open menu")
    file(STRINGS "${WORK_DIR}/log.txt" lines)
    set(kinds "")
    foreach(line IN LISTS lines)
        string(REPLACE "\r" "" line "${line}")
        string(REPLACE "\t" ";" fields "${line}")
        list(GET fields 1 kind)
        list(GET fields 2 id)
        list(APPEND kinds "${kind} ${id}")
    endforeach()
    set(expected "begin linearphase;value linearphase;end linearphase;begin stereo;value stereo;end stereo;begin stlink;value stlink;end stlink;begin dither;value dither;end dither;begin quality;value quality;end quality")
    if(NOT kinds STREQUAL expected)
        message(FATAL_ERROR "the menu's rows gave\n${kinds}\ninstead of\n${expected}")
    endif()
elseif(MODE STREQUAL "dpi")
    # Wine's display resolution; restored whatever happens below.
    set(reg env ${wine_env} "${WINE}" reg add "HKCC\\Software\\Fonts" /v LogPixels /t REG_DWORD /f /d)
    execute_process(COMMAND ${reg} 144 RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
    execute_process(COMMAND ${sandboxed} ${display} env ${wine_env} "${WINE}" "${WINDOWS_HOST}" editor "${WINDOWS_PLUGIN}"
        scaled.png --wait 300 ${probe_args} WORKING_DIRECTORY "${WORK_DIR}" RESULT_VARIABLE run_rc
        OUTPUT_VARIABLE windows ERROR_VARIABLE errors TIMEOUT 120)
    execute_process(COMMAND ${reg} 96 OUTPUT_QUIET ERROR_QUIET)
    string(REPLACE "\r" "" windows "${windows}")
    if(NOT rc EQUAL 0 OR NOT run_rc EQUAL 0)
        message(FATAL_ERROR "the editor at 150 % failed (${rc}, ${run_rc}):\n${windows}${errors}")
    endif()
    # A 600-unit editor on a 150 % display: 900 pixels, laid out as at 900.
    expect_size("${windows}" 900 900)
    expect_layout("${windows}")
    run_editor(linux linux.png --size 900 --wait 300 ${probe_args})
    expect_same_probes("${windows}" "${out}" 12 ${layout_points})
    # Drawn at 900 px rather than stretched from 600: a stretched picture blurs every edge of text
    # and strokes and differs from the Linux 900 px editor in several percent of the pixels.
    expect_similar(scaled.png linux.png 10000 "at 150 %")
else()
    message(FATAL_ERROR "unknown MODE ${MODE}")
endif()
