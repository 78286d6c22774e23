#!/usr/bin/env bash
# What the standalone app costs as a user runs it: the app on a virtual display
# of its own (Xvfb, with twm as the window manager), playing through a dummy
# JACK server of its own at 48 kHz / 512, fed by a JACK client of its own
# (build/bench/velmora_signal, a music-like loop). For each state it prints the
# whole process's CPU share (all threads, % of one core, from /proc/PID/stat),
# the main thread's share and the resident memory. Everything it starts is
# stopped and its temporary folder removed when it ends, however it ends.
#
#   bash bench/app-cpu.sh [--size 1120x800] [--seconds 20] [--states idle,tooltip,music,hidden,minimised]
#                         [--cycles 20] [--shot window.png] [--perf perf.data] [--app PATH]
#
# States (each measured after --settle seconds in it):
#   idle       no signal, the pointer outside the window
#   tooltip    no signal, the pointer resting on a band until its tooltip card shows
#   music      the signal playing, the pointer outside the window
#   hidden     the signal playing, the window unmapped (withdrawn, not minimised)
#   minimised  the signal playing, the window minimised through the window manager
#   wheel      the signal playing: --notches wheel notches (default 8, --notch-gap
#              ms apart, default 500) on band 1's MAKEUP, THRESHOLD and KNEE and
#              on IN DRIVE (at 1120x800). For each notch it prints how long the
#              knob took to show a change on screen (read back every few ms)
#              and whether it changed again before the next notch (a late
#              lump); when the run ends the app is closed with its close
#              button and each knob's value in the state it saved is compared
#              with one step per notch. Not a CPU measure.
# --cycles N   minimises and restores the window N times with the signal playing
#              (--cycle-seconds in each, default 4) and prints the resident
#              memory after each cycle and the growth; --cycle-with hide
#              unmaps the window instead, --cycle-with button minimises it
#              with the title bar's minimise button
# --shot F     a PNG of the window with the signal playing (and F-tooltip.png
#              in the tooltip state)
# --floor      first measures an empty JUCE window (build/bench/velmora_empty_window:
#              the same title bar, border and size, no audio, nothing painted
#              after its first frame) on the same display, as the line "empty":
#              what any JUCE window costs there
# --perf F     records a call-graph profile (perf record -g) of the app with the
#              signal playing, after the measured states, into F; --perf-idle
#              records it with no signal instead, and --perf-call-graph MODE
#              passes MODE to perf's --call-graph (dwarf,16384 follows
#              JUCE's frames, which keep no frame pointers)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELMORA_BUILD_DIR:-"$root/build"}
app="$build/Velmora_artefacts/Release/Standalone/Velmora"
signal="$build/bench/velmora_signal"
emptyWindow="$build/bench/velmora_empty_window"
floor=0
size=1120x800
screen=1920x1440
seconds=20
settle=3
states=idle,tooltip,music,hidden,minimised
notches=8
notchGap=500
cycles=0
cycleSeconds=4
cycleWith=minimise
perThread=0
shot=
perfOut=
perfIdle=0
perfCallGraph=
point=

usage()
{
    sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'
    echo "Other options: --settle SECONDS, --screen WxH (the virtual screen, default $screen),"
    echo "  --point X,Y (where the tooltip state rests the pointer, in the editor's coordinates),"
    echo "  --signal PATH (the signal client, default build/bench/velmora_signal),"
    echo "  --threads (each thread's share below each state's line)."
}

while [ $# -gt 0 ]; do
    case "$1" in
        --app) app=$2; shift 2 ;;
        --signal) signal=$2; shift 2 ;;
        --size) size=$2; shift 2 ;;
        --screen) screen=$2; shift 2 ;;
        --seconds) seconds=$2; shift 2 ;;
        --settle) settle=$2; shift 2 ;;
        --states) states=$2; shift 2 ;;
        --cycles) cycles=$2; shift 2 ;;
        --cycle-seconds) cycleSeconds=$2; shift 2 ;;
        --cycle-with) cycleWith=$2; shift 2 ;;
        --shot) shot=$(realpath -m "$2"); shift 2 ;;
        --perf) perfOut=$(realpath -m "$2"); shift 2 ;;
        --perf-idle) perfIdle=1; shift ;;
        --floor) floor=1; shift ;;
        --perf-call-graph) perfCallGraph=$2; shift 2 ;;
        --point) point=$2; shift 2 ;;
        --threads) perThread=1; shift ;;
        --notches) notches=$2; shift 2 ;;
        --notch-gap) notchGap=$2; shift 2 ;;
        -h|--help) usage; exit 0 ;;
        *) echo "app-cpu.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
    esac
done

width=${size%x*}
height=${size#*x}
screenWidth=${screen%x*}
screenHeight=${screen#*x}
for n in "$width" "$height" "$screenWidth" "$screenHeight" "$seconds" "$settle" "$cycles" "$cycleSeconds" "$notches" "$notchGap"; do
    [[ "$n" =~ ^[0-9]+$ ]] || { echo "app-cpu.sh: not a whole number: $n" >&2; exit 2; }
done
[ -x "$app" ] || { echo "app-cpu.sh: no app at $app (build it: bash scripts/build.sh)" >&2; exit 1; }
[ "$floor" = 0 ] || [ -x "$emptyWindow" ] || { echo "app-cpu.sh: no empty window at $emptyWindow (bash scripts/build.sh --target velmora_empty_window)" >&2; exit 1; }
[ -x "$signal" ] || { echo "app-cpu.sh: no signal client at $signal (bash scripts/build.sh --target velmora_signal)" >&2; exit 1; }
case "$cycleWith" in
    minimise|hide|button) ;;
    *) echo "app-cpu.sh: --cycle-with takes minimise, hide or button" >&2; exit 2 ;;
esac
for tool in Xvfb twm jackd jack_lsp jack_connect jack_disconnect xdotool xwininfo import; do
    command -v "$tool" >/dev/null || { echo "app-cpu.sh: $tool is missing (bash scripts/setup.sh installs it)" >&2; exit 1; }
done
if [ -n "$perfOut" ] && ! command -v perf >/dev/null; then
    echo "app-cpu.sh: perf is missing (apt-get install linux-perf)" >&2
    exit 1
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/velmora-app-cpu.XXXXXX")
pids=()

cleanup()
{
    local status=$?
    trap - EXIT INT TERM
    # One at a time, newest first, each gone before the next is asked: the
    # app and the signal client leave the JACK server before it stops, so the
    # server takes its name off the machine's list of servers (a server that
    # is killed keeps its place there, and only a few places exist).
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill -TERM "${pids[i]}" 2>/dev/null || continue
        for _ in $(seq 100); do
            kill -0 "${pids[i]}" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    rm -rf "$tmp"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail()
{
    echo "app-cpu.sh: $*" >&2
    for log in "$tmp"/*.log; do
        [ -s "$log" ] && { echo "--- $(basename "$log")" >&2; grep -v "font for charset" "$log" | tail -20 >&2; }
    done
    exit 1
}

waitFor() # SECONDS COMMAND...: true once the command succeeds
{
    local limit=$(($1 * 10))
    shift
    for _ in $(seq "$limit"); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

# A home of its own: the app's settings, the shared settings and the lock file.
export HOME="$tmp/home"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_RUNTIME_DIR="$tmp/run"
export TARVEL_NO_UPDATE_CHECK=1
unset APPDATA
mkdir -p "$XDG_CONFIG_HOME/Tarvel Audio" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# The display: Xvfb picks a free number and tells it on a descriptor.
Xvfb -displayfd 3 -screen 0 "${screenWidth}x${screenHeight}x24" -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
waitFor 20 test -s "$tmp/display" || fail "Xvfb did not start"
DISPLAY=":$(head -n1 "$tmp/display")"
export DISPLAY

# twm without decorations, placing windows where they ask to be (Xvfb has
# only the "fixed" font; twm quits when a font it wants is missing).
cat >"$tmp/twmrc" <<'EOF'
TitleFont "fixed"
ResizeFont "fixed"
MenuFont "fixed"
IconFont "fixed"
IconManagerFont "fixed"
NoTitle
BorderWidth 0
UsePPosition "on"
RandomPlacement
NoGrabServer
EOF
twm -display "$DISPLAY" -f "$tmp/twmrc" >"$tmp/twm.log" 2>&1 &
twmPid=$!
pids+=("$twmPid")
sleep 1
kill -0 "$twmPid" 2>/dev/null || fail "twm did not start"

# Runs at the same time take turns to start their servers and clients: two
# JACK servers starting at once trip over each other's clients.
exec 9>"${TMPDIR:-/tmp}/velmora-app-cpu.lock"
flock -w 300 9 || fail "another run kept the start-up lock for five minutes"

# The JACK server, named for this run only.
server="velmora-cpu-$$"
export JACK_DEFAULT_SERVER="$server" JACK_NO_AUDIO_RESERVATION=1 JACK_NO_START_SERVER=1
# JACK allows only a few servers on a machine at once: wait for a free one.
for attempt in $(seq 30); do
    jackd --no-realtime -n "$server" -d dummy -r 48000 -p 512 >"$tmp/jackd.log" 2>&1 9>&- &
    jackPid=$!
    if waitFor 10 jack_lsp -s "$server"; then
        pids+=("$jackPid")
        break
    fi
    kill "$jackPid" 2>/dev/null || true
    wait "$jackPid" 2>/dev/null || true
    grep -q "Too many servers" "$tmp/jackd.log" || fail "the JACK server did not start"
    [ "$attempt" -eq 30 ] && fail "no JACK server could start: too many are running"
    sleep 5
done

# The standalone wrapper's settings: JACK as the device, input not muted, the
# window at the top left; the editor's size in the shared settings.
cat >"$XDG_CONFIG_HOME/Velmora.settings" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="48000.0" audioDeviceBufferSize="512" audioDeviceInChans="11"
                 audioDeviceOutChans="11"/>
  </VALUE>
  <VALUE name="shouldMuteInput" val="0"/>
  <VALUE name="windowX" val="0"/>
  <VALUE name="windowY" val="0"/>
</PROPERTIES>
EOF
cat >"$XDG_CONFIG_HOME/Tarvel Audio/TarvelUI.settings" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="editor.Velmora.width" val="$width"/>
  <VALUE name="editor.Velmora.height" val="$height"/>
</PROPERTIES>
EOF

"$app" >"$tmp/app.log" 2>&1 9>&- &
appPid=$!
pids+=("$appPid")
waitFor 30 sh -c "jack_lsp -s '$server' | grep -q '^Velmora:in_1\$'" || fail "the app did not register its JACK ports"
waitFor 20 xdotool search --onlyvisible --pid "$appPid" --name '^Velmora$' || fail "the app's window did not appear"
window=$(xdotool search --onlyvisible --pid "$appPid" --name '^Velmora$' | head -n1)

# No signal until a state asks for one: the dummy server's capture ports are
# silent, but the app's inputs are taken off them all the same.
for ch in 1 2; do
    jack_disconnect -s "$server" "system:capture_$ch" "Velmora:in_$ch" 2>/dev/null || true
done
"$signal" "$server" velmora-signal >"$tmp/signal.log" 2>&1 9>&- &
pids+=($!)
waitFor 10 sh -c "jack_lsp -s '$server' | grep -q '^velmora-signal:out_1\$'" || fail "the signal client did not start"
flock -u 9

signalOn()
{
    for ch in 1 2; do
        jack_connect -s "$server" "velmora-signal:out_$ch" "Velmora:in_$ch" 2>/dev/null || true
    done
}

signalOff()
{
    for ch in 1 2; do
        jack_disconnect -s "$server" "velmora-signal:out_$ch" "Velmora:in_$ch" 2>/dev/null || true
    done
}

pointerOutside() { xdotool mousemove "$((screenWidth - 1))" "$((screenHeight - 1))"; }

# A busy window may take its input late: wait long enough.
waitForMapState() # IsViewable|IsUnMapped
{
    waitFor 20 sh -c "xwininfo -id '$window' | grep -q 'Map State: $1'"
}

# Minimised through the window manager, as a taskbar or a keyboard shortcut
# does; with "button", through the minimise button of the app's title bar.
minimise()
{
    if [ "${1:-}" = button ]; then
        local geometry
        geometry=$(xwininfo -id "$window" | awk '/-geometry/ { print $2 }')
        xdotool mousemove --window "$window" "$((${geometry%%x*} - 51))" 16 sleep 0.3 click 1
    else
        xdotool windowminimize "$window"
    fi
    waitForMapState IsUnMapped || fail "the window did not minimise"
    pointerOutside
}

restore()
{
    xdotool windowmap "$window"
    waitForMapState IsViewable || fail "the window did not come back"
}

hide()
{
    xdotool windowunmap "$window"
    waitForMapState IsUnMapped || fail "the window was not unmapped"
}

ticksPerSecond=$(getconf CLK_TCK)

# Where a point of the editor lies on the screen: the editor sits at the
# bottom of the window, below the title bar, inside the window's border.
editorToScreen() # X Y: prints SCREEN_X SCREEN_Y
{
    local info left top geometry windowWidth windowHeight border
    info=$(xwininfo -id "$window")
    left=$(awk '/Absolute upper-left X/ { print $NF }' <<<"$info")
    top=$(awk '/Absolute upper-left Y/ { print $NF }' <<<"$info")
    geometry=$(awk '/-geometry/ { print $2 }' <<<"$info")
    windowWidth=${geometry%%x*}
    windowHeight=${geometry#*x}
    windowHeight=${windowHeight%%[+-]*}
    border=$(((windowWidth - width) / 2))
    echo "$((left + border + $1)) $((top + windowHeight - border - height + $2))"
}

# The pixels of a screen rectangle, as a checksum.
grabArea() # X Y W H
{
    import -window root -crop "${3}x${4}+${1}+${2}" +repage rgb:- 2>/dev/null | md5sum | cut -d' ' -f1
}

nowMs() { echo $(($(date +%s%N) / 1000000)); }

# Wheel notches on one knob, each timed until the knob shows it.
wheelKnob() # NAME X Y W H (the knob's bounds in the editor at 1120x800)
{
    local name=$1 sx sy cx cy before after t0 t1 lumps=0 late=0 delays=()
    read -r sx sy < <(editorToScreen "$2" "$3")
    cx=$((sx + $4 / 2))
    cy=$((sy + $5 / 2))
    xdotool mousemove "$cx" "$cy"
    sleep 0.5
    before=$(grabArea "$sx" "$sy" "$4" "$5")
    sleep 0.3
    t0=$(nowMs)
    [ "$(grabArea "$sx" "$sy" "$4" "$5")" = "$before" ] || echo "  $name: the knob's area changes by itself; the times below may be early"
    grabMs=$(($(nowMs) - t0))
    for ((n = 1; n <= notches; n++)); do
        before=$(grabArea "$sx" "$sy" "$4" "$5")
        t0=$(nowMs)
        xdotool click 4
        after=$before
        while [ "$after" = "$before" ] && [ $(($(nowMs) - t0)) -lt 5000 ]; do
            after=$(grabArea "$sx" "$sy" "$4" "$5")
        done
        t1=$(nowMs)
        if [ "$after" = "$before" ]; then
            late=$((late + 1))
            delays+=(">5000")
        else
            delays+=("$((t1 - t0))")
        fi
        # Until the next notch the knob should stay as it is.
        sleep "$(awk -v g="$notchGap" -v d="$((t1 - t0))" 'BEGIN { r = (g - d) / 1000; print (r > 0.05 ? r : 0.05) }')"
        [ "$(grabArea "$sx" "$sy" "$4" "$5")" = "$after" ] || lumps=$((lumps + 1))
    done
    echo "  $name: ms from each notch to the knob showing it: ${delays[*]} (one read-back takes about $grabMs ms);"
    echo "  $name: not shown within 5 s: $late; changed again before the next notch: $lumps"
}

# utime + stime of a process or thread, in clock ticks (the fields after the
# command name, which is in parentheses and may hold spaces).
cpuTicks() { sed 's/^.*) //' "$1" | awk '{ print $12 + $13 }'; }

rssKiB() { awk '/^VmRSS:/ { print $2 }' "/proc/${1:-$appPid}/status"; } # [PID]

# Every thread's id, name and CPU ticks, a line each.
threadTicks() # PID
{
    local task
    for task in /proc/"$1"/task/*; do
        echo "${task##*/} $(tr ' ' _ <"$task/comm" 2>/dev/null) $(cpuTicks "$task/stat" 2>/dev/null)"
    done | sort
}

# Prints one state's line: whole process %, main thread %, resident MiB; with
# --threads, each thread that took 0.2 % or more below it. The app's, or the
# given process's.
measure() # NAME [PID]
{
    local pid=${2:-$appPid}
    kill -0 "$pid" 2>/dev/null || fail "the process measured as $1 has quit"
    sleep "$settle"
    local p0 m0 t0 p1 m1 t1 threads0
    threads0=$(threadTicks "$pid")
    p0=$(cpuTicks "/proc/$pid/stat")
    m0=$(cpuTicks "/proc/$pid/task/$pid/stat")
    t0=$(date +%s.%N)
    sleep "$seconds"
    p1=$(cpuTicks "/proc/$pid/stat")
    m1=$(cpuTicks "/proc/$pid/task/$pid/stat")
    t1=$(date +%s.%N)
    awk -v n="$1" -v p0="$p0" -v p1="$p1" -v m0="$m0" -v m1="$m1" -v t0="$t0" -v t1="$t1" -v hz="$ticksPerSecond" -v rss="$(rssKiB "$pid")" \
        'BEGIN { d = t1 - t0; printf "%-10s %8.1f %8.1f %9.1f\n", n, 100 * (p1 - p0) / hz / d, 100 * (m1 - m0) / hz / d, rss / 1024 }'
    if [ "$perThread" = 1 ]; then
        join <(echo "$threads0") <(threadTicks "$pid") | awk -v d="$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" -v hz="$ticksPerSecond" \
            '{ share = 100 * ($5 - $3) / hz / d; if (share >= 0.2) printf "  thread %-8s %-16s %6.1f\n", $1, $2, share }' | sort -k4 -n -r
    fi
}

# Where the tooltip state rests the pointer: on the third band of the
# spectrum display, in editor coordinates, unless told otherwise.
if [ -z "$point" ]; then
    point="$((width * 45 / 100)),$((height * 40 / 100))"
fi

echo "app:     $app"
echo "window:  ${width}x${height} on a ${screenWidth}x${screenHeight} screen; JACK dummy 48000 Hz / 512"
echo "measure: ${seconds} s per state after ${settle} s in it; CPU in % of one core"
printf "%-10s %8s %8s %9s\n" state process main "RSS MiB"

if [ "$floor" = 1 ]; then
    "$emptyWindow" "${width}x${height}" $((settle + seconds + 30)) >"$tmp/empty.log" 2>&1 9>&- &
    emptyPid=$!
    pids+=("$emptyPid")
    waitFor 20 xdotool search --onlyvisible --pid "$emptyPid" --name '^velmora-empty-window$' || fail "the empty window did not appear"
    pointerOutside
    measure empty "$emptyPid"
    kill -TERM "$emptyPid" 2>/dev/null || true
    wait "$emptyPid" 2>/dev/null || true
fi

# The window's intro runs out before anything is measured.
pointerOutside
sleep 2

stateList=()
[ -n "$states" ] && IFS=',' read -r -a stateList <<<"$states"
for state in "${stateList[@]}"; do
    case "$state" in
        idle)
            signalOff
            pointerOutside
            measure idle
            ;;
        tooltip)
            signalOff
            pointerOutside
            sleep 0.5
            # The editor sits at the bottom of the window, below the title bar,
            # inside the window's border.
            geometry=$(xwininfo -id "$window" | awk '/-geometry/ { print $2 }')
            windowWidth=${geometry%%x*}
            windowHeight=${geometry#*x}
            windowHeight=${windowHeight%%[+-]*}
            border=$(((windowWidth - width) / 2))
            xdotool mousemove --window "$window" "$((border + ${point%,*}))" "$((windowHeight - border - height + ${point#*,}))"
            measure tooltip
            if [ -n "$shot" ]; then
                import -window "$window" "${shot%.png}-tooltip.png"
                echo "shot:    ${shot%.png}-tooltip.png"
            fi
            pointerOutside
            ;;
        music)
            signalOn
            pointerOutside
            measure music
            ;;
        hidden)
            signalOn
            hide
            measure hidden
            restore
            ;;
        minimised)
            signalOn
            minimise
            measure minimised
            restore
            ;;
        wheel)
            [ "$size" = 1120x800 ] || fail "the wheel check knows the knobs' places at 1120x800 only"
            signalOn
            sleep "$settle"
            echo "wheel: $notches notches up, $notchGap ms apart, music playing"
            # Band 1's knobs sit in a row of 112 px from x 37, y 489 to 603;
            # IN DRIVE is the engine strip's first control.
            wheelKnob THRESHOLD 37 489 112 114
            wheelKnob KNEE 261 489 112 114
            wheelKnob MAKEUP 597 489 112 114
            wheelKnob "IN DRIVE" 16 644 146 101
            pointerOutside
            wheelChecked=1
            ;;
        *)
            fail "unknown state $state"
            ;;
    esac
done

if [ -n "$shot" ]; then
    signalOn
    pointerOutside
    sleep "$settle"
    import -window "$window" "$shot"
    echo "shot:    $shot"
fi

if [ "$cycles" -gt 0 ]; then
    signalOn
    pointerOutside
    sleep "$settle"
    start=$(rssKiB)
    line="RSS MiB over $cycles $cycleWith/restore cycles: $(awk -v k="$start" 'BEGIN { printf "%.1f", k / 1024 }')"
    for ((c = 1; c <= cycles; c++)); do
        case "$cycleWith" in
            hide) hide ;;
            *) minimise "$cycleWith" ;;
        esac
        sleep "$cycleSeconds"
        restore
        sleep "$cycleSeconds"
        line+=" $(awk -v k="$(rssKiB)" 'BEGIN { printf "%.1f", k / 1024 }')"
    done
    echo "$line"
    awk -v a="$start" -v b="$(rssKiB)" -v n="$cycles" 'BEGIN { printf "RSS growth: %+.1f MiB over %d cycles (%+.2f MiB a cycle)\n", (b - a) / 1024, n, (b - a) / 1024 / n }'
fi

if [ "${wheelChecked:-0}" = 1 ]; then
    # Closed with its close button, the app saves its state into its settings.
    geometry=$(xwininfo -id "$window" | awk '/-geometry/ { print $2 }')
    xdotool mousemove --window "$window" "$((${geometry%%x*} - 20))" 16 sleep 0.3 click 1
    waitFor 20 sh -c "! kill -0 $appPid" || fail "the app did not quit on its close button"
    python3 - "$XDG_CONFIG_HOME/Velmora.settings" "$notches" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
found = re.search(r'name="filterState" val="(\d+)\.([^"]*)"', text)
if not found:
    sys.exit("wheel: no saved state in the app's settings")
# JUCE's MemoryBlock::toBase64Encoding: the size, a dot, 6 bits a character, least significant first.
alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
size, chars = int(found.group(1)), found.group(2)
bits = 0
for i, c in enumerate(chars):
    bits |= alphabet.index(c) << (6 * i)
data = (bits & ((1 << (8 * size)) - 1)).to_bytes(size, "little").decode("utf-8", "replace")
params = data[data.find("<PARAMETERS"):]
params = params[:params.find("</PARAMETERS>")]
notches = int(sys.argv[2])
# The knobs the check turned, with their defaults (where a fresh home starts them).
for name, pid, default in (("THRESHOLD", "band1_thresh", -18.0), ("KNEE", "band1_knee", 0.0),
                           ("MAKEUP", "band1_makeup", 0.0), ("IN DRIVE", "harmIn", 0.0)):
    value = re.search(r'id="%s" value="([^"]+)"' % pid, params)
    if value is None:
        print("  %s: not in the saved state" % name)
        continue
    moved = float(value.group(1)) - default
    print("  %s: saved %s, moved %+g from %g by %d notches: %+g a notch" % (name, value.group(1), moved, default, notches, moved / notches))
PY
    exit 0
fi

if [ -n "$perfOut" ]; then
    [ "$perfIdle" = 1 ] || signalOn
    pointerOutside
    sleep "$settle"
    callGraph=(-g)
    [ -n "$perfCallGraph" ] && callGraph=(--call-graph "$perfCallGraph")
    perf record "${callGraph[@]}" -p "$appPid" -o "$perfOut" -- sleep "$seconds" >"$tmp/perf.log" 2>&1 || fail "perf record failed"
    echo "perf:    $perfOut (perf report -i $perfOut --no-children)"
fi
