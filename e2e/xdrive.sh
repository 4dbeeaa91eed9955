# shellcheck shell=bash
# Helpers for driving the program through the X server the way a user does
# (keys, typing, mouse) and for looking at the result from outside (window
# geometry, screenshots). Sourced by run.sh, which sets DISPLAY, OUT,
# APP_PID and MAIN; the helpers hand their results back in variables.
# shellcheck disable=SC2034

CAPTION='簡易影像位置記錄器'
MESSAGE_TITLE='檔案輸出入'
STEP_TIMEOUT=10   # seconds any single wait may take
FAILURES=0
CHECKS=0

log() { printf '%s\n' "$*" >&2; }

# Records a failed check and carries on, so one run shows every problem.
fault() {
    FAILURES=$((FAILURES + 1))
    log "  FAIL: $*"
}

# A failure after which the scenario can't go on.
abort() {
    fault "$*"
    shot "failure-$FAILURES" >/dev/null 2>&1
    log "  (screenshot of the failure: $OUT/failure-$FAILURES.png)"
    exit 1
}

check() {  # check DESCRIPTION COMMAND...
    local what=$1
    shift
    CHECKS=$((CHECKS + 1))
    if "$@"; then
        log "  ok: $what"
    else
        fault "$what"
    fi
}

now_ms() { date +%s%3N; }

# Runs COMMAND until it succeeds, at most STEP_TIMEOUT seconds.
wait_until() {  # wait_until DESCRIPTION COMMAND...
    local what=$1
    shift
    local deadline=$(($(now_ms) + STEP_TIMEOUT * 1000))
    until "$@" >/dev/null; do
        if [ "$(now_ms)" -gt "$deadline" ]; then
            abort "timed out waiting for: $what"
        fi
        sleep 0.05
    done
}

xd() { timeout "$STEP_TIMEOUT" xdotool "$@"; }

app_alive() { kill -0 "$APP_PID" 2>/dev/null; }

# The program's mapped windows: the main window, dialogs, popup menus and
# completion lists.
app_windows() { xd search --onlyvisible --pid "$APP_PID" 2>/dev/null; }

# The main window, found by its title among the program's windows.
main_window_now() { xd search --all --onlyvisible --pid "$APP_PID" --name "^$CAPTION\$" 2>/dev/null | head -n 1 | grep .; }

active_window() { xd getactivewindow 2>/dev/null; }

is_active() { [ "$(active_window)" = "$1" ]; }

# Nothing but the main window is showing, and it has the keyboard.
main_idle() {
    [ "$(app_windows | wc -l)" -eq 1 ] && is_active "$MAIN"
}

wait_main_idle() { wait_until "the main window alone and active" main_idle; }

# Client area (the X window Qt draws in, menu bar included) in root
# coordinates: sets CX CY CW CH.
client_geometry() {
    local info
    info=$(timeout "$STEP_TIMEOUT" xwininfo -id "$1") || return 1
    CX=$(printf '%s\n' "$info" | awk '/Absolute upper-left X:/ {print $4}')
    CY=$(printf '%s\n' "$info" | awk '/Absolute upper-left Y:/ {print $4}')
    CW=$(printf '%s\n' "$info" | awk '/^ *Width:/ {print $2}')
    CH=$(printf '%s\n' "$info" | awk '/^ *Height:/ {print $2}')
}

# The window manager's frame around the client: sets FL FR FT FB.
frame_extents() {
    local extents
    extents=$(timeout "$STEP_TIMEOUT" xprop -id "$1" _NET_FRAME_EXTENTS) || return 1
    extents=${extents#*= }
    IFS=', ' read -r FL FR FT FB <<EOF
$extents
EOF
    [ -n "$FB" ]
}

# --- input

key() { xd key --clearmodifiers "$@"; }

# Opens a menu by its access key and picks an item by its access key, as
# Alt+G then E. Waits for the popup, so the item's key reaches the menu.
menu_command() {  # menu_command MENU_KEY ITEM_KEY
    wait_main_idle
    key "alt+$1"
    wait_until "the popup menu of Alt+$1" popup_open
    key "$2"
}

popup_open() { [ "$(app_windows | wc -l)" -gt 1 ]; }

# The file dialog that a command opened: waits until it is the active
# window, types a name into its file name box (which has the focus when it
# opens) and presses Return. Sets DIALOG_TITLE.
answer_file_dialog() {  # answer_file_dialog NAME
    wait_until "a file dialog" dialog_active
    DIALOG=$(active_window)
    DIALOG_TITLE=$(xd getwindowname "$DIALOG")
    xd type --delay 12 "$1"
    key Return
    wait_until "the file dialog to close" dialog_closed
}

# A file dialog answered with a name that the command refuses: a message
# box takes the file dialog's place. Sets MESSAGE_BOX and MESSAGE_TITLE.
answer_file_dialog_expecting_message() {  # answer_file_dialog_expecting_message NAME
    wait_until "a file dialog" dialog_active
    DIALOG=$(active_window)
    xd type --delay 12 "$1"
    key Return
    wait_until "a message box after the file dialog" message_box_active
    MESSAGE_BOX=$(active_window)
    MESSAGE_TITLE=$(xd getwindowname "$MESSAGE_BOX")
}

message_box_active() { dialog_active && [ "$(active_window)" != "$DIALOG" ] && ! app_windows | grep -qx "$DIALOG"; }

dialog_active() {
    local w
    w=$(active_window) || return 1
    [ -n "$w" ] && [ "$w" != "$MAIN" ] && [ "$(xd getwindowpid "$w" 2>/dev/null)" = "$APP_PID" ]
}

dialog_closed() { ! app_windows | grep -qx "$DIALOG" && is_active "$MAIN"; }

# A left-button drag from one root position to another in small steps, as a
# hand does: press, a run of moves with the button held, release.
drag() {  # drag X0 Y0 X1 Y1
    local x0=$1 y0=$2 x1=$3 y1=$4 steps=20 i args
    args="mousemove $x0 $y0 mousedown 1"
    for i in $(seq 1 $steps); do
        args="$args mousemove $((x0 + (x1 - x0) * i / steps)) $((y0 + (y1 - y0) * i / steps))"
    done
    # shellcheck disable=SC2086
    xd $args mouseup 1
}

quit_by_ctrl_q() {
    wait_main_idle
    key ctrl+q
    wait_until "the program to end after Ctrl+Q" program_ended
    wait "$APP_PID"
    APP_STATUS=$?
}

program_ended() { ! app_alive; }

# --- looking at the screen

shot() {  # shot NAME: the whole screen into $OUT/NAME.png; prints the path
    local file="$OUT/$1.png"
    timeout "$STEP_TIMEOUT" import -window root "$file" && echo "$file"
}

# The menu bar's contents, the menu titles: prints "LEFT RIGHT", their
# horizontal extent from the client's left edge. Rows next to the bar's
# edges are left out: its bottom line spans the whole width.
menu_titles_extent() {  # menu_titles_extent SCREENSHOT CLIENT_X CLIENT_Y CLIENT_W MENU_BAR_HEIGHT
    local box w x
    box=$(convert "$1" -crop "${4}x$(($5 - 4))+${2}+$(($3 + 1))" +repage -fuzz 3% -trim -format '%w %X' info:) || return 1
    read -r w x <<EOF
$box
EOF
    x=${x#+}
    echo "$x $((x + w))"
}

# The same part of the menu bar of two screenshots, cut out for comparing.
menu_bar_part() {  # menu_bar_part SCREENSHOT CLIENT_X CLIENT_Y WIDTH MENU_BAR_HEIGHT OUTPUT
    convert "$1" -crop "${4}x$(($5 - 4))+${2}+$(($3 + 1))" +repage "$6"
}

# The number of pixels that differ between two images of one size, as a
# whole number; images that can't be compared differ everywhere.
differing_pixels() {  # differing_pixels IMAGE_A IMAGE_B
    local count
    count=$(compare -metric AE -fuzz 2% "$1" "$2" null: 2>&1)
    case $count in
    '' | *[!0-9.e+]*) echo 999999 ;;
    *) awk -v n="$count" 'BEGIN { printf "%d\n", n }' ;;
    esac
}

# Is a picture shown at a place of the board, drawn over the board as it
# should be? Compares the screen with the picture composed over the
# background picture, pixel by pixel, transparent parts included, as far as
# the client area shows it. A framed picture (the selected one) has the
# selection frame, 2 px of black, over its outermost pixels.
#   piece_shown SCREENSHOT BACKGROUND PICTURE LEFT TOP [framed]   (board pixels)
piece_shown() {
    local screen=$1 background=$2 picture=$3 left=$4 top=$5 framed=${6:-} w h size diff
    read -r w h <<EOF
$(identify -format '%w %h' "${picture}[0]")
EOF
    [ -n "$h" ] || return 1
    # The client area ends VISIBLE_W pixels into the board.
    [ $((left + w)) -le "$VISIBLE_W" ] || w=$((VISIBLE_W - left))
    size=${w}x${h}
    convert "$background" -crop "${size}+${left}+${top}" +repage \
        \( "${picture}[0]" -crop "${size}+0+0" +repage \) -composite "$OUT/expected.png" || return 1
    convert "$screen" -crop "${size}+$((BOARD_X + left))+$((BOARD_Y + top))" +repage "$OUT/actual.png" || return 1
    if [ -n "$framed" ]; then
        local inner="$((w - 4))x$((h - 4))+2+2"
        convert "$OUT/expected.png" -crop "$inner" +repage "$OUT/expected-inside.png"
        convert "$OUT/actual.png" -crop "$inner" +repage "$OUT/actual-inside.png"
        diff=$(differing_pixels "$OUT/expected-inside.png" "$OUT/actual-inside.png")
        # The frame: black wherever the inside is painted black too.
        convert "$OUT/actual.png" -fill black -draw "rectangle 2,2 $((w - 3)),$((h - 3))" "$OUT/actual-frame.png"
        convert -size "$size" xc:black "$OUT/black.png"
        diff=$((diff + $(differing_pixels "$OUT/black.png" "$OUT/actual-frame.png")))
    else
        diff=$(differing_pixels "$OUT/expected.png" "$OUT/actual.png")
    fi
    LAST_DIFF=$diff
    [ "$diff" = 0 ]
}

# Waits until a picture shows at a place: the paint follows the command.
wait_piece_shown() {  # as piece_shown, without the screenshot
    local what="${2##*/} shown at $3,$4${5:+ in the selection frame}"
    local deadline=$(($(now_ms) + STEP_TIMEOUT * 1000))
    until piece_shown "$(shot current)" "$@"; do
        if [ "$(now_ms)" -gt "$deadline" ]; then
            fault "$what ($LAST_DIFF pixels differ; see $OUT/expected.png, $OUT/actual.png)"
            return 1
        fi
        sleep 0.05
    done
    CHECKS=$((CHECKS + 1))
    log "  ok: $what"
}
