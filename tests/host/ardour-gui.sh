#!/usr/bin/env bash
# Zendro in a real DAW: Ardour 7's GUI (Debian's ardour) on an X server of the test's own with a
# window manager (openbox), driven through xdotool as a user drives it.
#
#   ardour-gui.sh VST3|VST2 PLUGIN SESSION_SCRIPT SHOTS_DIR
#
# A session is made without the GUI (ardour7-lua runs SESSION_SCRIPT: the Dummy backend, one stereo
# track with Zendro, a few seconds of recorded pink noise under a loop range), then opened in
# Ardour. The test opens Zendro's editor from the mixer strip, rolls the loop, drags PUSH, saves a
# preset under a typed name through the preset browser's save screen and saves the session, then
# checks that the session file holds the new Push value and that the preset file exists in the
# test's own data folder. HOME and the XDG folders are the test's own, so nothing touches the
# user's files. Screenshots of the editor inside Ardour's window go to SHOTS_DIR.
#
# Every wait polls for what it waits for, with a time-out; a missing Ardour fails the test.
set -euo pipefail

format="$1"
plugin="$2"
session_script="$3"
shots="$4"

fail()
{
    echo "FAIL ($format): $*" >&2
    if [ -n "${DISPLAY:-}" ] && [ -n "${xvfb_pid:-}" ]; then
        import -window root "$shots/$format-failure.png" 2>/dev/null &&
            echo "screen at the failure: $shots/$format-failure.png" >&2
    fi
    if [ -n "${work:-}" ] && [ -f "$work/ardour.log" ]; then
        echo "--- the end of Ardour's output:" >&2
        tail -n 30 "$work/ardour.log" >&2
    fi
    exit 1
}

for tool in ardour ardour7-lua /usr/lib/ardour7/ardour-vst3-scanner /usr/lib/ardour7/ardour-vst-scanner; do
    command -v "$tool" >/dev/null ||
        fail "Ardour 7 is not installed ($tool is missing; Debian package ardour, scripts/setup.sh installs it)"
done
for tool in Xvfb openbox xdotool xprop xwininfo import; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done
[ -e "$plugin" ] || fail "no plug-in at $plugin"
plugin="$(realpath "$plugin")"
mkdir -p "$shots"
rm -f "$shots/$format"-*.png

work="$(mktemp -d)"
xvfb_pid=""
openbox_pid=""
ardour_pid=""

stop()
{
    local pid="$1" group="$2"
    [ -n "$pid" ] || return 0
    kill -TERM $group"$pid" 2>/dev/null || return 0
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL $group"$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

cleanup()
{
    # Ardour runs in a process group of its own (its scanners and helpers go with it).
    stop "$ardour_pid" "-- -"
    stop "$openbox_pid" ""
    stop "$xvfb_pid" ""
    if [ -n "${ZENDRO_KEEP_DAW_WORK:-}" ]; then
        echo "work folder kept: $work"
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
started_ms="$(now_ms)"
lap() { echo "[$(( $(now_ms) - started_ms )) ms] $*"; }

# poll_until SECONDS COMMAND...: polls COMMAND until it succeeds; fails when the time is up.
poll_until()
{
    local seconds="$1"
    shift
    local end=$(( $(now_ms) + seconds * 1000 ))
    until "$@"; do
        [ "$(now_ms)" -lt "$end" ] || return 1
        sleep 0.05
    done
}

# wait_until SECONDS WHAT COMMAND...: polls COMMAND until it succeeds; the test fails when the
# time is up.
wait_until()
{
    local seconds="$1" what="$2"
    shift 2
    poll_until "$seconds" "$@" || fail "timed out after $seconds s waiting for $what"
}

#==================================================================================================
# The test's own user: home, configuration, data and cache folders.
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
mkdir -p "$XDG_CONFIG_HOME/ardour7" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"

# The Dummy backend shows only when not hidden; its engine state (pink noise in, 48 kHz) lets
# Ardour start it without asking. An empty .a7 marks the first-run wizard as done.
cat > "$XDG_CONFIG_HOME/ardour7/config" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Pink Noise" input-device="" output-device="" sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0" lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="1 in, 1 out, Silence" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
EOF
touch "$XDG_CONFIG_HOME/ardour7/.a7"

# Only the build under test is on Ardour's plug-in paths (a VST2 of the same name as a VST3 would be
# hidden behind it).
mkdir -p "$work/empty"
plugin_folder="$(dirname "$plugin")"
case "$format" in
    VST3)
        export VST3_PATH="$plugin_folder" LXVST_PATH="$work/empty"
        scanner=/usr/lib/ardour7/ardour-vst3-scanner
        ;;
    VST2)
        export VST3_PATH="$work/empty" LXVST_PATH="$plugin_folder"
        scanner=/usr/lib/ardour7/ardour-vst-scanner
        ;;
    *) fail "unknown format $format" ;;
esac
export VST_PATH="$LXVST_PATH"

# Ardour's plug-in cache, as its GUI would scan it; the headless session maker only reads it.
LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 30 "$scanner" -q -f "$plugin" > "$work/scan.log" 2>&1 ||
    fail "Ardour's scanner did not load $plugin: $(cat "$work/scan.log")"
lap "scanned"

#==================================================================================================
# The session, made headless.
name="zendro-$(echo "$format" | tr '[:upper:]' '[:lower:]')"
session="$work/$name"
timeout 60 ardour7-lua "$session_script" "$session" "$name" "$format" 2 > "$work/lua.log" 2>&1 ||
    fail "ardour7-lua could not make the session: $(grep -v '^\[' "$work/lua.log" | tail -n 5)"
session_file="$session/$name.ardour"
grep -q 'name="Zendro"' "$session_file" || fail "the session holds no Zendro"
lap "session made"

#==================================================================================================
# An X server of the test's own (display numbers start high: see EditorToolHelpers.h), and
# openbox managing its windows.
for attempt in $(seq 0 49); do
    number=$(( 300 + $$ % 500 + attempt ))
    rm -f "$work/display"
    Xvfb ":$number" -displayfd 3 -screen 0 1400x1100x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    # The server writes its number once it accepts clients, or ends when the number is taken.
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.05
    done
    [ -s "$work/display" ] && break
    stop "$xvfb_pid" ""
    xvfb_pid=""
done
[ -n "$xvfb_pid" ] || fail "no Xvfb could be started"
export DISPLAY=":$(tr -d '[:space:]' < "$work/display")"

openbox --sm-disable > "$work/openbox.log" 2>&1 &
openbox_pid=$!
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
wait_until 10 "openbox to manage the display" wm_running
lap "display $DISPLAY with openbox"

#==================================================================================================
# Helpers on windows and pixels.

# The first visible window whose name matches the extended regular expression.
find_window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true; }

# The colour of one pixel of a window, as #RRGGBB.
pixel() { import -window "$1" -crop "1x1+$2+$3" +repage -depth 8 txt:- 2>/dev/null | awk 'NR == 2 { print $3 }'; }

# A digest of a window's area W x H at X, Y.
area_digest() { import -window "$1" -crop "$4x$5+$2+$3" +repage -depth 8 rgb:- 2>/dev/null | md5sum | cut -d' ' -f1; }

# The centre of the pixels in a window's area W x H at X, Y whose colour is dark red (the mixer
# strip's plug-in entries), as "X Y" in the window, or nothing.
find_red_entry()
{
    import -window "$1" -crop "$4x$5+$2+$3" +repage -depth 8 txt:- 2>/dev/null |
        awk -v ox="$2" -v oy="$3" -F'[ ,:()]+' '
            NR > 1 {
                r = $3; g = $4; b = $5
                if (r >= 80 && r <= 140 && r - g >= 40 && r - b >= 40) { sx += $1; sy += $2; n++ }
            }
            END { if (n >= 200) printf "%d %d\n", ox + sx / n, oy + sy / n }'
}

# How many pixels of a window's area W x H at X, Y are near white (typed text in the editor).
count_white()
{
    import -window "$1" -crop "$4x$5+$2+$3" +repage -depth 8 txt:- 2>/dev/null |
        awk -F'[ ,:()]+' 'NR > 1 && $3 >= 200 && $4 >= 200 && $5 >= 200 { n++ } END { print n + 0 }'
}

# How many pixels of a window's area W x H at X, Y have the save screen's placeholder colour.
count_placeholder()
{
    import -window "$1" -crop "$4x$5+$2+$3" +repage -depth 8 txt:- 2>/dev/null |
        awk 'NR > 1 && $3 == "#F87171" { n++ } END { print n + 0 }'
}

screenshot() { import -window root "$shots/$format-$1.png" || fail "no screenshot $1"; echo "screenshot: $shots/$format-$1.png"; }

# Waits until a window's area W x H at X, Y stays the same for 0.1 s (a drawing has caught up).
wait_still()
{
    local window="$1" x="$2" y="$3" w="$4" h="$5" what="$6" last=""
    area_still()
    {
        local now
        now="$(area_digest "$window" "$x" "$y" "$w" "$h")"
        [ "$now" = "$last" ] && return 0
        last="$now"
        sleep 0.1
        return 1
    }
    wait_until 5 "$what" area_still
}

# Raises and focuses a window through the window manager, then presses KEYS there.
activate_and_press()
{
    local window="$1"
    shift
    timeout 10 xdotool windowactivate --sync "$window" || fail "window $window could not be activated"
    xdotool key "$@"
}

# Clicks at X, Y in a window (coordinates in the window, wherever the window manager put it),
# holding the button down as long as a hand does.
click() { xdotool mousemove --window "$1" "$2" "$3" mousedown 1 sleep 0.06 mouseup 1; }

# Clicks at X, Y and waits until the pixel at PX, PY of the window changes.
click_and_wait_change()
{
    local window="$1" x="$2" y="$3" px="$4" py="$5" what="$6" before
    before="$(pixel "$window" "$px" "$py")"
    click "$window" "$x" "$y"
    pixel_changed() { [ "$(pixel "$window" "$px" "$py")" != "$before" ]; }
    wait_until 10 "$what" pixel_changed
}

#==================================================================================================
# Ardour opens the session. Its engine starts from the configured Dummy state; the dialogs it may
# show first are answered: "Engine I/O device has changed" (a dialog without a title) is
# confirmed, and the Audio/MIDI Setup window, with the Dummy backend selected, is started.
setsid ardour -n -a "$session_file" > "$work/ardour.log" 2>&1 < /dev/null &
ardour_pid=$!

main_title="^\*?$name - Ardour\$"
answered=" "
ardour_ready()
{
    kill -0 "$ardour_pid" 2>/dev/null || fail "Ardour ended while opening the session"
    main="$(find_window "$main_title")"
    [ -n "$main" ] && return 0
    local w
    for w in $(xdotool search --onlyvisible --class "Ardour" 2>/dev/null); do
        case "$answered" in *" $w "*) continue ;; esac
        local title
        title="$(xdotool getwindowname "$w" 2>/dev/null || true)"
        if [ -z "$title" ] && xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q DIALOG; then
            lap "confirming a dialog without a title (the engine's device)"
            timeout 10 xdotool windowactivate --sync "$w" key Return 2>/dev/null || true
            answered="$answered$w "
        elif [ "$title" = "Audio/MIDI Setup" ]; then
            # Start, at the window's bottom right.
            local WIDTH HEIGHT
            eval "$(xdotool getwindowgeometry --shell "$w" | grep -E '^(WIDTH|HEIGHT)=')"
            lap "starting the engine in Audio/MIDI Setup"
            click "$w" $(( WIDTH - 60 )) $(( HEIGHT - 30 ))
            answered="$answered$w "
        fi
    done
    return 1
}
wait_until 30 "Ardour's main window ($main_title)" ardour_ready
lap "Ardour's main window $main"

# The mixer (the "Mix" button at the main window's top right; clicked again while the window is
# still settling), where the track's strip lists Zendro in its processor box.
entry=""
mix_clicked_ms=0
mixer_shows_zendro()
{
    entry="$(find_red_entry "$main" 200 80 300 300)"
    [ -n "$entry" ] && return 0
    if [ $(( $(now_ms) - mix_clicked_ms )) -gt 500 ]; then
        local WIDTH HEIGHT
        eval "$(xdotool getwindowgeometry --shell "$main" | grep -E '^(WIDTH|HEIGHT)=')"
        click "$main" $(( WIDTH - 22 )) 73
        mix_clicked_ms="$(now_ms)"
    fi
    return 1
}
wait_until 10 "the mixer strip's Zendro entry" mixer_shows_zendro
lap "Zendro in the mixer strip at $entry"

# A double-click on the entry opens Zendro's editor in a window of Ardour's.
read -r entry_x entry_y <<< "$entry"
xdotool mousemove --window "$main" "$entry_x" "$entry_y" click --repeat 2 --delay 80 1
plugin_window=""
editor_window_shows() { plugin_window="$(find_window "^Music: Zendro")"; [ -n "$plugin_window" ]; }
wait_until 15 "Zendro's editor window (\"Music: Zendro ...\")" editor_window_shows
lap "editor window $plugin_window: $(xdotool getwindowname "$plugin_window")"

# The editor itself: the innermost 600 x 600 window in Ardour's plug-in window (the plug-in's
# own X window, which the clicks address).
editor=""
find_editor()
{
    editor="$(xwininfo -id "$plugin_window" -tree 2>/dev/null | awk '/ 600x600\+/ { id = $1 } END { print id }')"
    [ -n "$editor" ]
}
wait_until 10 "the editor's 600 x 600 window inside Ardour's" find_editor
editor_painted()
{
    local colour
    colour="$(pixel "$editor" 20 470)"
    [ -n "$colour" ] && [ $(( 16#${colour:1:2} )) -ge 150 ] && [ $(( 16#${colour:3:2} )) -lt 100 ]
}
wait_until 10 "the editor to paint its red face" editor_painted
lap "editor $editor painted"

# Loop playback (l): the recorded pink noise plays through Zendro and its spectrum moves.
activate_and_press "$main" l
spectrum="$(area_digest "$editor" 60 60 480 100)"
spectrum_moves() { [ "$(area_digest "$editor" 60 60 480 100)" != "$spectrum" ]; }
wait_until 10 "the spectrum to move while the transport rolls" spectrum_moves
lap "playing"

#==================================================================================================
# In the editor (coordinates of its 600 x 600 design): PUSH dragged up by 100 pixels, 40 % of its
# range.
xdotool mousemove --window "$editor" 96 428 mousedown 1
for step in $(seq 1 10); do
    xdotool mousemove --window "$editor" 96 $(( 428 - 10 * step ))
    sleep 0.02
done
xdotool mouseup 1
wait_still "$editor" 60 440 160 150 "the PUSH knob to show its new value"
lap "PUSH dragged"
screenshot "playing"

# The burger opens the preset browser, whose save icon opens the save screen.
click_and_wait_change "$editor" 495 24 300 300 "the preset browser to open"
click_and_wait_change "$editor" 440 24 40 300 "the save screen to dim the editor"
lap "save screen"

# PRESET NAME clicked: the field takes the keyboard focus, so its placeholder goes. Then a name
# typed: the field shows it in white.
preset="Ardour $format Take"
[ "$(count_placeholder "$editor" 135 313 330 26)" -ge 40 ] || fail "the save screen shows no placeholder \"PRESET NAME\""
click "$editor" 301 326
field_focused() { [ "$(count_placeholder "$editor" 135 313 330 26)" -lt 5 ]; }
poll_until 3 field_focused ||
    fail "the name field did not take the keyboard focus from a click (its placeholder PRESET NAME stays);" \
        "the X input focus is on window $(printf 0x%x "$(xdotool getwindowfocus -f)"), the editor's is $editor"
# (A caret is a few white pixels; a typed name many.)
[ "$(count_white "$editor" 135 313 330 26)" -lt 40 ] || fail "the name field holds white text before any typing"
xdotool type --delay 25 "$preset"
name_shows() { [ "$(count_white "$editor" 135 313 330 26)" -ge 150 ]; }
wait_until 5 "the typed preset name to show in the save screen's name field (keyboard input lost?)" name_shows
screenshot "save-screen"

# Return saves the preset into the test's own data folder.
xdotool key Return
preset_file="$XDG_DATA_HOME/Tolvan Audio/presets/Zendro/User/$preset.tln"
preset_saved() { [ -s "$preset_file" ]; }
wait_until 10 "the preset file $preset_file" preset_saved
lap "preset saved: $preset_file"
dialog_closed() { editor_painted; }
wait_until 5 "the save screen to close" dialog_closed
screenshot "saved"

#==================================================================================================
# The session saved (ctrl+S); its file holds the new Push value.
before_save="$(stat -c %Y.%s "$session_file")"
activate_and_press "$main" ctrl+s
session_saved() { [ "$(stat -c %Y.%s "$session_file")" != "$before_save" ] && [ -z "$(find_window "^\*$name - Ardour\$")" ]; }
wait_until 10 "Ardour to save the session" session_saved
lap "session saved"

push="$(sed -n 's/.*<Controllable name="Push"[^>]* value="\([^"]*\)".*/\1/p' "$session_file" | head -n 1)"
[ -n "$push" ] || fail "the saved session holds no Push value"
awk -v v="$push" 'BEGIN { exit !(v > 0.3 && v < 0.5) }' ||
    fail "the saved session holds Push $push, not about 0.4 (a drag by 40 % of its range)"
lap "the session holds Push $push"

echo "PASS ($format): Ardour's session holds Push $push; the preset is at $preset_file"
