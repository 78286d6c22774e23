#!/usr/bin/env bash
# How long the standalone app's window stays unpainted: the app on a virtual
# display of its own (Xvfb, no window manager), started N times with a fresh
# settings folder. For each start it prints the time from the launch to the
# window being mapped, and from the map to the first frame on the screen (the
# first moment the window's pixels are no longer the X server's black); then
# the medians. The window is watched through Xlib directly (python3 ctypes), a
# millisecond apart, so the figures are good to about a millisecond.
#
#   bash bench/first-frame.sh [--runs 7] [--app PATH]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELMORA_BUILD_DIR:-"$root/build"}
app="$build/Velmora_artefacts/Release/Standalone/Velmora"
runs=7

while [ $# -gt 0 ]; do
    case "$1" in
        --runs) runs=$2; shift 2 ;;
        --app) app=$2; shift 2 ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done

[ -x "$app" ] || { echo "no app at $app (bash scripts/build.sh first)" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cat > "$scratch/watch.py" <<'EOF'
import ctypes, ctypes.util, os, statistics, subprocess, sys, tempfile, time

app, runs = sys.argv[1], int(sys.argv[2])
x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                         ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)), ctypes.POINTER(ctypes.c_uint)]
x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
x.XFree.argtypes = [ctypes.c_void_p]

class Attributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong),
                ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int),
                ("all_event_masks", ctypes.c_long), ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]

class Image(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                ("data", ctypes.POINTER(ctypes.c_uint32))]

x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(Attributes)]
x.XGetImage.restype = ctypes.POINTER(Image)
x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]

display = x.XOpenDisplay(None)
if not display:
    sys.exit("no X display")
root = x.XDefaultRootWindow(display)
# Windows come and go while the app starts; a request on one already gone is no fault.
ErrorHandler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
ignoreErrors = ErrorHandler(lambda d, e: 0)
x.XSetErrorHandler.argtypes = [ErrorHandler]
x.XSetErrorHandler(ignoreErrors)
viewable, zPixmap, allPlanes = 2, 2, 0xffffffff

def findMappedWindow(attributes):
    # The app's window is the one large top-level window this display has
    # mapped (JUCE names it through a property of its own, so look by size).
    r, p, children, n = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    if not x.XQueryTree(display, root, ctypes.byref(r), ctypes.byref(p), ctypes.byref(children), ctypes.byref(n)):
        return 0
    found = 0
    for i in range(n.value):
        if x.XGetWindowAttributes(display, children[i], ctypes.byref(attributes)) and attributes.map_state == viewable \
           and attributes.width >= 400 and attributes.height >= 300:
            found = children[i]
            break
    if children:
        x.XFree(children)
    return found

def painted(window, attributes):
    # Five points across the window: any one off black is a painted frame.
    w, h = attributes.width, attributes.height
    for fx, fy in ((0.5, 0.5), (0.1, 0.05), (0.9, 0.05), (0.1, 0.9), (0.9, 0.9)):
        image = x.XGetImage(display, window, int(w * fx), int(h * fy), 1, 1, allPlanes, zPixmap)
        if not image:
            continue
        pixel = image.contents.data[0] & 0xffffff
        x.XFree(ctypes.cast(image.contents.data, ctypes.c_void_p))
        x.XFree(ctypes.cast(image, ctypes.c_void_p))
        if pixel != 0:
            return True
    return False

toMap, toFrame = [], []
for run in range(runs):
    home = tempfile.mkdtemp()
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), TARVEL_NO_UPDATE_CHECK="1")
    launched = time.monotonic()
    process = subprocess.Popen([app], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    mapped = frame = None
    window = 0
    attributes = Attributes()
    try:
        while time.monotonic() - launched < 20 and process.poll() is None:
            if not window:
                window = findMappedWindow(attributes)
                if window:
                    mapped = time.monotonic()
            if mapped is not None and painted(window, attributes):
                frame = time.monotonic()
                break
            time.sleep(0.001)
    finally:
        process.terminate()
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        subprocess.run(["rm", "-rf", home])
    if mapped is None or frame is None:
        print(f"run {run + 1}: no painted window within 20 s")
        continue
    toMap.append((mapped - launched) * 1000)
    toFrame.append((frame - mapped) * 1000)
    print(f"run {run + 1}: launch to map {toMap[-1]:6.1f} ms, map to first frame {toFrame[-1]:6.1f} ms")

if toFrame:
    print(f"median of {len(toFrame)}: launch to map {statistics.median(toMap):.1f} ms, "
          f"map to first frame {statistics.median(toFrame):.1f} ms, launch to first frame {statistics.median([a + b for a, b in zip(toMap, toFrame)]):.1f} ms")
EOF

xvfb-run -a -s "-screen 0 1920x1200x24" python3 "$scratch/watch.py" "$app" "$runs"
