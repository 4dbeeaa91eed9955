# Sourced by e2e/run.sh: every way out ends the program at once, also in the
# middle of a command started from the command line, and the window manager's
# close button works while the progress dialog shows.
#
# Needs from run.sh: APP, OUT, HOSTILE (with slow.wmf and hostile.pos),
# start_program and the xdrive.sh functions.

# The window manager's close request for a window, as its close button
# sends it: a _NET_CLOSE_WINDOW message to the root window, which openbox
# turns into WM_DELETE_WINDOW for the client.
wm_close() {  # wm_close WINDOW
    python3 - "$1" <<'PY'
import ctypes, ctypes.util, sys
x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]
d = x.XOpenDisplay(None)
root = x.XDefaultRootWindow(d)
e = Event()
e.client.type = 33  # ClientMessage
e.client.send_event = 1
e.client.window = int(sys.argv[1])
e.client.message_type = x.XInternAtom(d, b"_NET_CLOSE_WINDOW", 0)
e.client.format = 32
e.client.data[0] = 0  # time
e.client.data[1] = 2  # from a pager or taskbar: the user's direct request
mask = (1 << 19) | (1 << 20)  # SubstructureNotify | SubstructureRedirect
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XSendEvent(d, root, 0, mask, ctypes.byref(e))
x.XFlush(d)
x.XCloseDisplay(d)
PY
}

# Waits for the program to end after a way out taken at ASKED; sets
# APP_STATUS and TOOK (ms).
wait_program_ended() {  # wait_program_ended DESCRIPTION
    wait_until "the program to end after $1" program_ended
    wait "$APP_PID"
    APP_STATUS=$?
    TOOK=$(($(now_ms) - ASKED))
    APP_PID=
}

log "6. every way out ends the program at once, in a command-line start too"
# Started with a background that takes seconds and a position file after it.
for way in ctrl+q close-button; do
    start_program "$APP/imagepos" "$OUT/elsewhere" "$HOSTILE/slow.wmf" "$HOSTILE/hostile.pos"
    wait_until "the progress dialog while the background loads" progress_now
    PROGRESS=$(progress_now)
    HELPERS=$(ps -o pid= --ppid "$APP_PID" | tr -d ' ')
    ASKED=$(now_ms)
    if [ "$way" = ctrl+q ]; then
        key ctrl+q
    else
        wm_close "$MAIN"
    fi
    wait_program_ended "$way during the background's load"
    check "$way while the background loads ends the program at once (${TOOK} ms, status $APP_STATUS)" \
        [ "$TOOK" -lt 2000 -a "$APP_STATUS" -eq 0 ]
    check "no helper outlives the program after $way ($(echo $HELPERS | wc -w) before)" helpers_gone
done
# Cancel of the background's load: nothing more runs on the user's behalf.
start_program "$APP/imagepos" "$OUT/elsewhere" "$HOSTILE/slow.wmf" "$HOSTILE/hostile.pos"
wait_until "the progress dialog while the background loads" progress_now
PROGRESS=$(progress_now)
wait_until "the progress dialog to be active" is_active "$PROGRESS"
key Escape
wait_until "the progress dialog to close after Cancel" progress_closed
wait_main_idle
sleep 0.5
check "after Cancel of the background the Open doesn't run: no dialog, no message" main_idle
check "after Cancel the program still runs" app_alive
quit_by_ctrl_q
APP_PID=
# The window manager's close button on the window while the progress dialog
# of an Open shows.
start_program "$APP/imagepos"
choose_background
menu_command i o
answer_file_dialog "$HOSTILE/hostile.pos"
wait_until "the progress dialog" progress_now
ASKED=$(now_ms)
wm_close "$MAIN"
wait_program_ended "the close button during an Open"
check "the window's close button during the progress dialog ends the program (${TOOK} ms, status $APP_STATUS)" \
    [ "$TOOK" -lt 2000 -a "$APP_STATUS" -eq 0 ]
