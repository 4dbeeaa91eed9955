#!/bin/bash
# End-to-end tests: the real program on a real X server (Xvfb) with a window
# manager (openbox), driven by real keyboard and mouse input (xdotool) and
# checked from outside: the saved position file's bytes, window titles and
# geometry, and screenshots.
#
#   e2e/run.sh BUILD_DIR      (absolute, or relative to the repository)
#
# Writes its screenshots and logs into BUILD_DIR/e2e. With
# E2E_UPDATE_SCREENSHOT=1 it also copies the screenshot for the README to
# docs/screenshot.png. Exits non-zero when any check fails.

set -u
ROOT=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ne 1 ]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
fi
case $1 in
/*) BUILD=$1 ;;
*) BUILD=$ROOT/$1 ;;
esac
APP=$BUILD/app
OUT=$BUILD/e2e
# shellcheck source=e2e/xdrive.sh
. "$ROOT/e2e/xdrive.sh"

for tool in Xvfb openbox xdotool xwininfo xprop import convert compare identify; do
    command -v "$tool" >/dev/null || { echo "e2e: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
for file in imagepos board.bmp pieces/white-queen.gif sample.pos; do
    [ -e "$APP/$file" ] || { echo "e2e: $APP/$file is missing; build first" >&2; exit 1; }
done

# The unpacked package is read-only; its owner may still remove it.
[ -d "$OUT" ] && find "$OUT" -type d ! -perm -u+w -exec chmod u+w {} + 2>/dev/null
rm -rf "$OUT"
mkdir -p "$OUT/home" "$OUT/runtime" "$OUT/elsewhere"
chmod 700 "$OUT/runtime"
STARTED=$(now_ms)

# --- the X server, the window manager, and stopping exactly them at the end

XVFB_PID=
WM_PID=
APP_PID=
WATCHDOG_PID=
PACKAGE_RUN=
cleanup() {
    local pid
    for pid in $APP_PID $WM_PID $XVFB_PID $WATCHDOG_PID; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    if [ -n "$PACKAGE_RUN" ] && [ -d "$PACKAGE_RUN/deb-root" ]; then
        chmod -R u+w "$PACKAGE_RUN/deb-root"
        # A folder of its own outside the build (see section 4) goes too.
        case $PACKAGE_RUN in
        "$OUT"/*) ;;
        *) rm -rf "$PACKAGE_RUN" ;;
        esac
    fi
    rm -f "$APP/game.pos"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
# Every wait has its own time-out; this bounds the whole run besides. Its
# sleep goes with it when the run ends first.
watchdog() {
    sleep 240 &
    local sleeper=$!
    trap 'kill "$sleeper" 2>/dev/null; exit 0' TERM
    wait "$sleeper" && log "e2e: the run took too long" && kill -TERM $$
}
watchdog &
WATCHDOG_PID=$!

start_display() {
    local n
    for n in $(seq 90 140); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
        Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$OUT/xvfb.log" 2>&1 &
        XVFB_PID=$!
        export DISPLAY=":$n"
        local deadline=$(($(now_ms) + STEP_TIMEOUT * 1000))
        while kill -0 "$XVFB_PID" 2>/dev/null && [ "$(now_ms)" -lt "$deadline" ]; do
            timeout 2 xdotool getdisplaygeometry >/dev/null 2>&1 && return 0
            sleep 0.05
        done
        # Taken by a server that started meanwhile, or too slow: next one.
        kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
        XVFB_PID=
    done
    echo "e2e: no X display could be started" >&2
    exit 1
}

wm_running() { timeout 2 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

start_display
openbox --sm-disable >"$OUT/openbox.log" 2>&1 &
WM_PID=$!
wait_until "openbox to manage the screen" wm_running
read -r SCREEN_W SCREEN_H <<EOF
$(xdotool getdisplaygeometry)
EOF
log "display $DISPLAY, screen ${SCREEN_W}x${SCREEN_H}, openbox running"

# A home of its own: the file dialog keeps its history in the user's
# settings, and a run must not depend on the one before.
export HOME=$OUT/home XDG_CONFIG_HOME=$OUT/home/.config XDG_RUNTIME_DIR=$OUT/runtime
# Not the program's own language: it must bring its Chinese texts itself.
export LANG=C.UTF-8
unset LC_ALL LANGUAGE QT_QPA_PLATFORM

BOARD=$APP/board.bmp
read -r BOARD_W BOARD_H <<EOF
$(identify -format '%w %h' "$BOARD")
EOF

start_program() {  # start_program EXECUTABLE [FOLDER TO START IN [ARGUMENT...]]
    local program=$1 folder=${2:-$APP}
    shift
    [ $# -gt 0 ] && shift
    (cd "$folder" && exec "$program" "$@") >>"$OUT/imagepos.log" 2>&1 &
    APP_PID=$!
    wait_until "the main window" main_window_now
    MAIN=$(main_window_now)
    wait_until "the main window to be active" is_active "$MAIN"
}

# Finds the board on the screen: sets BOARD_X BOARD_Y (root coordinates of
# the background picture's pixel 0,0) and MENU_H (the menu bar, from the
# client's top to the board).
locate_board() {
    local screen=$1 found px py
    convert "$BOARD" -crop 16x16+52+0 +repage "$OUT/board-mark.png"
    convert "$screen" -crop "120x80+$CX+$CY" +repage "$OUT/board-corner.png"
    found=$(compare -subimage-search -metric AE "$OUT/board-corner.png" "$OUT/board-mark.png" null: 2>&1)
    case $found in
    "0 @ "*) ;;
    *) return 1 ;;
    esac
    found=${found#*@ }
    px=${found%,*}
    py=${found#*,}
    BOARD_X=$((CX + px - 52))
    BOARD_Y=$((CY + py))
    MENU_H=$((BOARD_Y - CY))
}

# The background command: Alt+G, E, board.bmp.
choose_background() {
    menu_command g e
    answer_file_dialog board.bmp
    wait_until "the window to take the board's size" client_is_board_sized
}

client_is_board_sized() { client_geometry "$MAIN" && [ "$CW" -eq "$BOARD_W" ] && [ "$CH" -gt "$BOARD_H" ]; }

frame_is_centred() {
    client_geometry "$MAIN" && frame_extents "$MAIN" || return 1
    FRAME_X=$((CX - FL)) FRAME_Y=$((CY - FT))
    FRAME_W=$((CW + FL + FR)) FRAME_H=$((CH + FT + FB))
    local dx=$((2 * FRAME_X - (SCREEN_W - FRAME_W))) dy=$((2 * FRAME_Y - (SCREEN_H - FRAME_H)))
    # Centred to the twip, so up to half a pixel off either way.
    [ "${dx#-}" -le 2 ] && [ "${dy#-}" -le 2 ]
}

same_bytes() { cmp -s "$1" "$2"; }

has_han() { printf '%s' "$1" | grep -qP '\p{Han}'; }

# The pieces of the sample position in FOLDER, one line each: picture,
# left and top in pixels (records are in twips, 15 to the pixel), and
# "framed" for the first.
sample_pieces() {  # sample_pieces FOLDER
    local name left top first=framed
    while IFS=, read -r name left top _; do
        name=${name#\"} name=${name%\"}
        case $name in
        *.gif | *.ico | *.jpg | *.bmp) echo "$1/$name $((left / 15)) $((top / 15)) $first" ;;
        esac  # other formats are drawn by the program's metafile helper: not comparable here
        first=
    done <"$1/sample.pos"
}

# --- 1. start-up, background, a new set, inserts, a drag, save, quit

log "1. start-up, background, New, Insert, drag, Save, Ctrl+Q"
rm -f "$APP/game.pos"
start_program "$APP/imagepos"
check "the window's title is $CAPTION" [ "$(xd getwindowname "$MAIN")" = "$CAPTION" ]
client_geometry "$MAIN"
START_X=$CX START_Y=$CY START_W=$CW START_H=$CH
START_SHOT=$(shot startup)

choose_background
# The window manager carries out the move after the resize.
wait_until "the window centred on the screen" frame_is_centred
log "  frame extents: left $FL, right $FR, top $FT, bottom $FB"
log "  frame ${FRAME_W}x${FRAME_H}+${FRAME_X}+${FRAME_Y}, client ${CW}x${CH}+${CX}+${CY}"
check "the frame is centred on the ${SCREEN_W}x${SCREEN_H} screen" frame_is_centred
check "the file dialog speaks Chinese without a Chinese locale (\"$DIALOG_TITLE\")" has_han "$DIALOG_TITLE"
BACKGROUND_SHOT=$(shot background)
locate_board "$BACKGROUND_SHOT" || abort "the board's top-left corner is not on the screen"
log "  menu bar ${MENU_H} px high; the board starts at client x $((BOARD_X - CX)), y $MENU_H"
check "the client area below the menu bar is the board's size (${CW}x$((CH - MENU_H)))" \
    [ "$CW" -eq "$BOARD_W" -a "$((CH - MENU_H))" -eq "$BOARD_H" ]
check "the first client area was 314x218 below the menu bar (${START_W}x$((START_H - MENU_H)))" \
    [ "$START_W" -eq 314 -a "$((START_H - MENU_H))" -eq 218 ]
VISIBLE_W=$((CX + CW - BOARD_X))
convert "$BACKGROUND_SHOT" -crop "${VISIBLE_W}x${BOARD_H}+${BOARD_X}+${BOARD_Y}" +repage "$OUT/board-on-screen.png"
convert "$BOARD" -crop "${VISIBLE_W}x${BOARD_H}+0+0" +repage "$OUT/board-expected.png"
check "the board is drawn pixel for pixel from the menu bar to the client's bottom edge" \
    [ "$(differing_pixels "$OUT/board-expected.png" "$OUT/board-on-screen.png")" = 0 ]

# At start-up only the first menu is on the menu bar; the background brings
# the second. The first title looks the same in both, and nothing stands
# to its right at start-up.
read -r START_LEFT START_RIGHT <<EOF
$(menu_titles_extent "$START_SHOT" "$START_X" "$START_Y" "$START_W" "$MENU_H")
EOF
read -r BOTH_LEFT BOTH_RIGHT <<EOF
$(menu_titles_extent "$BACKGROUND_SHOT" "$CX" "$CY" "$CW" "$MENU_H")
EOF
log "  menu titles span x $START_LEFT..$START_RIGHT at start-up, $BOTH_LEFT..$BOTH_RIGHT with a background"
menu_bar_part "$START_SHOT" "$START_X" "$START_Y" "$((START_RIGHT + 4))" "$MENU_H" "$OUT/menu-startup.png"
menu_bar_part "$BACKGROUND_SHOT" "$CX" "$CY" "$((START_RIGHT + 4))" "$MENU_H" "$OUT/menu-first.png"
check "the first menu's title is the same at start-up and with a background" \
    [ "$(differing_pixels "$OUT/menu-startup.png" "$OUT/menu-first.png")" = 0 ]
check "only the first menu is on the menu bar at start-up; a second follows the background" \
    [ "$START_LEFT" -eq "$BOTH_LEFT" -a "$BOTH_RIGHT" -gt $((START_RIGHT + 30)) ]

PIECE=pieces/white-queen.gif
menu_command i n
answer_file_dialog "$PIECE"
wait_piece_shown "$BOARD" "$APP/$PIECE" 0 0 framed
menu_command i p
menu_command i p
wait_main_idle

# The top piece (the last inserted) goes from the corner to the square
# e4 of the board, grabbed at its middle.
DEST=246
drag $((BOARD_X + 24)) $((BOARD_Y + 24)) $((BOARD_X + DEST + 24)) $((BOARD_Y + DEST + 24))
wait_piece_shown "$BOARD" "$APP/$PIECE" "$DEST" "$DEST" framed
check "the pieces below the dragged one stay in the corner, no longer framed" piece_shown "$(shot dragged)" "$BOARD" "$APP/$PIECE" 0 0

menu_command i s
answer_file_dialog game.pos
wait_until "game.pos to be written" [ -s "$APP/game.pos" ]
T=$((DEST * 15))
printf '"%s",0,0,720,720\r\n"%s",0,0,720,720\r\n"%s",%d,%d,720,720\r\n' "$PIECE" "$PIECE" "$PIECE" "$T" "$T" >"$OUT/game-expected.pos"
cp "$APP/game.pos" "$OUT/game.pos"
check "game.pos holds the three records, the dragged one at its new place, byte for byte" \
    same_bytes "$OUT/game-expected.pos" "$APP/game.pos"

quit_by_ctrl_q
check "Ctrl+Q ends the program normally (status $APP_STATUS)" [ "$APP_STATUS" -eq 0 ]
APP_PID=

# --- 2. a restart: the saved positions come back

log "2. restart, background, Open game.pos"
start_program "$APP/imagepos"
choose_background
menu_command i o
answer_file_dialog game.pos
wait_piece_shown "$BOARD" "$APP/$PIECE" "$DEST" "$DEST"
check "the pieces left in the corner are back there, the first one framed" \
    piece_shown "$(shot reopened)" "$BOARD" "$APP/$PIECE" 0 0 framed

# A drag whose release the menu takes: press on the piece at e4, carry it
# left, open the menu with Alt+I while the button is held, release, Escape.
# The record, the frame and Save must follow the piece as shown.
log "  a drag interrupted by the menu (Alt+I), then Save over a read-only game.pos"
MOVED=120
GRAB_X=$((BOARD_X + DEST + 24)) GRAB_Y=$((BOARD_Y + DEST + 24))
xd mousemove "$GRAB_X" "$GRAB_Y" mousedown 1
for i in $(seq 1 10); do
    xd mousemove $((GRAB_X + (MOVED - DEST) * i / 10)) "$GRAB_Y"
done
xd key alt+i  # no --clearmodifiers: that would let the button up first
wait_until "the popup menu of Alt+I during the drag" popup_open
xd mouseup 1
key Escape
wait_until "the menu to close" main_idle
key Escape
wait_piece_shown "$BOARD" "$APP/$PIECE" "$MOVED" "$DEST" framed
shot interrupted-drag >/dev/null

# Save over the file made read-only: refused with a message, the file and
# its mode unchanged, no temporary file beside it.
cp "$APP/game.pos" "$OUT/game-before-readonly.pos"
chmod 0444 "$APP/game.pos"
menu_command i s
answer_file_dialog_expecting_message game.pos
check "a save over the read-only file is refused with a message (\"$MESSAGE_TITLE\")" [ "$MESSAGE_TITLE" = '檔案輸出入' ]
shot readonly-refused >/dev/null
key Return
wait_main_idle
check "the read-only game.pos is byte for byte as before" same_bytes "$OUT/game-before-readonly.pos" "$APP/game.pos"
check "the read-only game.pos keeps its mode 444 ($(stat -c %a "$APP/game.pos"))" [ "$(stat -c %a "$APP/game.pos")" = 444 ]
check "no temporary file lies beside it" [ -z "$(find "$APP" -maxdepth 1 -name '.*.tmp' -print -quit)" ]

# Writable again, the same Save writes the place the piece was carried to.
chmod 0644 "$APP/game.pos"
menu_command i s
answer_file_dialog game.pos
printf '"%s",0,0,720,720\r\n"%s",0,0,720,720\r\n"%s",%d,%d,720,720\r\n' "$PIECE" "$PIECE" "$PIECE" \
    $((MOVED * 15)) "$T" >"$OUT/game-moved.pos"
wait_until "game.pos to hold the interrupted drag's place" same_bytes "$OUT/game-moved.pos" "$APP/game.pos"
check "game.pos holds the place where the menu interrupted the drag" same_bytes "$OUT/game-moved.pos" "$APP/game.pos"

quit_by_ctrl_q
check "Ctrl+Q ends the program normally (status $APP_STATUS)" [ "$APP_STATUS" -eq 0 ]
APP_PID=

# --- 3. the README's order: ./run.sh, then cmake --install; the installed
# program started through bin/imagepos from another folder

PREFIX=$OUT/prefix
log "3. ./run.sh -B $BUILD, cmake --install $BUILD, the installed program from another folder"
# What only the install needs is made by run.sh, or not at all.
rm -rf "$BUILD/packaging/icons" "$BUILD/packaging/doc/changelog.gz" "$BUILD/packaging/man/imagepos.1.gz"
STEP_TIMEOUT=120 start_program "$ROOT/run.sh" "$ROOT" -B "$BUILD"
check "./run.sh starts the program" [ "$(xd getwindowname "$MAIN")" = "$CAPTION" ]
quit_by_ctrl_q
check "Ctrl+Q ends the program that run.sh started (status $APP_STATUS)" [ "$APP_STATUS" -eq 0 ]
APP_PID=
if (cd "$ROOT" && cmake --install "$BUILD" --prefix "$PREFIX") >"$OUT/install.log" 2>&1; then
    start_program "$PREFIX/bin/imagepos" "$OUT/elsewhere"
    INSTALLED=$PREFIX/lib/imagepos
    choose_background
    wait_until "the window centred on the screen" frame_is_centred
    client_geometry "$MAIN"
    locate_board "$(shot installed-background)" || abort "the board's top-left corner is not on the screen"
    menu_command i o
    answer_file_dialog sample.pos
    # Every piece of the sample position, each where its record puts it,
    # the first one framed. The window paints them all at once, after the
    # last one is read.
    sample_pieces "$INSTALLED" >"$OUT/sample-pieces.txt"
    # shellcheck disable=SC2046
    wait_piece_shown "$BOARD" $(tail -n 1 "$OUT/sample-pieces.txt")
    SAMPLE_SHOT=$(shot installed-sample)
    while read -r picture left top framed; do
        check "${picture##*/} shown at $left,$top${framed:+ in the selection frame}" \
            piece_shown "$SAMPLE_SHOT" "$BOARD" "$picture" "$left" "$top" ${framed:+"$framed"}
    done <"$OUT/sample-pieces.txt"

    # The picture for the README: the whole window, frame included.
    frame_is_centred
    convert "$SAMPLE_SHOT" -crop "${FRAME_W}x${FRAME_H}+${FRAME_X}+${FRAME_Y}" +repage "$OUT/screenshot.png"
    if [ "${E2E_UPDATE_SCREENSHOT:-0}" = 1 ]; then
        mkdir -p "$ROOT/docs"
        cp "$OUT/screenshot.png" "$ROOT/docs/screenshot.png"
        log "  docs/screenshot.png updated"
    fi
    quit_by_ctrl_q
    check "Ctrl+Q ends the installed program normally (status $APP_STATUS)" [ "$APP_STATUS" -eq 0 ]
    APP_PID=
else
    fault "cmake --install into $PREFIX failed (see $OUT/install.log)"
fi

# --- 4. the Debian package, unpacked into a read-only folder

log "4. the Debian package unpacked read-only, started with board.bmp sample.pos from another folder"
# Made here when the build is newer than the package (test.sh makes and
# checks it before this run).
DEB=$(find "$BUILD/package" -maxdepth 1 -name 'imagepos_*.deb' -newer "$APP/imagepos" 2>/dev/null | head -n 1)
if [ -z "$DEB" ]; then
    cpack --config "$BUILD/CPackConfig.cmake" -G DEB -B "$BUILD/package" >"$OUT/cpack.log" 2>&1
    DEB=$(find "$BUILD/package" -maxdepth 1 -name 'imagepos_*.deb' -newer "$APP/imagepos" 2>/dev/null | head -n 1)
fi

# As installed under /usr: the files belong to someone else and may not be
# written. Root writes through permission bits, so for root the program
# runs as nobody: no mount namespace is needed, and none may be there in
# a container. Its folder (the package, a home, a folder to start in) must
# be reachable by nobody: below $OUT when every folder above may be
# searched by others, else a folder of its own in /tmp.
PACKAGE_RUN=$OUT/package-run
mkdir -p "$PACKAGE_RUN"
chmod 755 "$PACKAGE_RUN"
LAUNCH=()
if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1; then
    LAUNCH=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups)
    if ! "${LAUNCH[@]}" test -x "$PACKAGE_RUN"; then
        PACKAGE_RUN=$(mktemp -d "${TMPDIR:-/tmp}/imagepos-e2e.XXXXXX")
        chmod 755 "$PACKAGE_RUN"
    fi
fi
mkdir -p "$PACKAGE_RUN/home" "$PACKAGE_RUN/runtime" "$PACKAGE_RUN/elsewhere"
chmod 700 "$PACKAGE_RUN/runtime"
[ ${#LAUNCH[@]} -gt 0 ] && chown -R nobody: "$PACKAGE_RUN/home" "$PACKAGE_RUN/runtime" "$PACKAGE_RUN/elsewhere"
LAUNCH+=(env HOME="$PACKAGE_RUN/home" XDG_CONFIG_HOME="$PACKAGE_RUN/home/.config" XDG_RUNTIME_DIR="$PACKAGE_RUN/runtime")

if [ -z "$DEB" ]; then
    fault "the package could not be made (see $OUT/cpack.log)"
elif [ "$(id -u)" -eq 0 ] && ! id nobody >/dev/null 2>&1; then
    fault "running as root without a user nobody to run the package as"
else
    ROOTFS=$PACKAGE_RUN/deb-root
    dpkg-deb -x "$DEB" "$ROOTFS"
    chmod -R a-w "$ROOTFS"
    PACKAGED=$ROOTFS/usr/lib/imagepos
    BOARDS=$PACKAGE_RUN/home/Documents/imagepos
    PROGRAM=$ROOTFS/usr/bin/imagepos
    log "  the program runs as $("${LAUNCH[@]}" id -un) in $PACKAGE_RUN"
    check "the program may not write into its folder" "${LAUNCH[@]}" test ! -w "$PACKAGED"
    start_program "${LAUNCH[0]}" "$PACKAGE_RUN/elsewhere" "${LAUNCH[@]:1}" "$PROGRAM" \
        ../deb-root/usr/lib/imagepos/board.bmp ../deb-root/usr/lib/imagepos/sample.pos
    wait_until "the window to take the board's size" client_is_board_sized
    wait_until "the window centred on the screen" frame_is_centred
    check "the window is centred around the board given on the command line" frame_is_centred
    client_geometry "$MAIN"
    PACKAGE_SHOT=$(shot package-board)
    locate_board "$PACKAGE_SHOT" || abort "the board's top-left corner is not on the screen"
    VISIBLE_W=$((CX + CW - BOARD_X))
    sample_pieces "$PACKAGED" >"$OUT/package-pieces.txt"
    # shellcheck disable=SC2046
    wait_piece_shown "$BOARD" $(tail -n 1 "$OUT/package-pieces.txt")
    PACKAGE_SHOT=$(shot package-sample)
    convert "$PACKAGE_SHOT" -crop "${VISIBLE_W}x${BOARD_H}+${BOARD_X}+${BOARD_Y}" +repage "$OUT/package-board-shown.png"
    while read -r picture left top framed; do
        check "${picture##*/} of sample.pos shown at $left,$top${framed:+ in the selection frame}" \
            piece_shown "$PACKAGE_SHOT" "$BOARD" "$picture" "$left" "$top" ${framed:+"$framed"}
    done <"$OUT/package-pieces.txt"

    copied_samples() {
        local file
        [ -d "$BOARDS" ] || return 1
        for file in $(cd "$PACKAGED" && find . -type f ! -perm -u+x); do
            cmp -s "$PACKAGED/$file" "$BOARDS/$file" || return 1
        done
        # The programs stay where they are.
        [ -z "$(find "$BOARDS" -type f -perm -u+x)" ]
    }
    check "the samples were copied into the board folder ~/Documents/imagepos" copied_samples

    # A drag, then Save with a bare name: it lands in the folder the dialog
    # starts in, and the names stay relative to the board folder.
    drag $((BOARD_X + 246 + 24)) $((BOARD_Y + 246 + 24)) $((BOARD_X + 306 + 24)) $((BOARD_Y + 246 + 24))
    wait_piece_shown "$BOARD" "$PACKAGED/pieces/white-pawn.gif" 306 246 framed
    menu_command i s
    answer_file_dialog game.pos
    wait_until "game.pos to be written into the board folder" [ -s "$BOARDS/game.pos" ]
    sed '$ s/,3690,3690,720,720/,4590,3690,720,720/' "$PACKAGED/sample.pos" >"$OUT/package-game-expected.pos"
    check "the dialogs start in the board folder: Save wrote ~/Documents/imagepos/game.pos" [ -s "$BOARDS/game.pos" ]
    check "game.pos is sample.pos with the dragged pawn moved, byte for byte" \
        same_bytes "$OUT/package-game-expected.pos" "$BOARDS/game.pos"
    check "nothing was written into the folder the program was started from" [ -z "$(ls -A "$PACKAGE_RUN/elsewhere")" ]
    quit_by_ctrl_q
    check "Ctrl+Q ends the packaged program normally (status $APP_STATUS)" [ "$APP_STATUS" -eq 0 ]
    APP_PID=
fi

# --- 5. a hostile picture: the window answers while it loads, Cancel stops it

log "5. Open of a board with a picture that takes seconds to decode; Cancel"
HOSTILE=$OUT/hostile
mkdir -p "$HOSTILE"
python3 "$ROOT/e2e/slowwmf.py" "$HOSTILE/slow.wmf" 4000 60
cp "$APP/pieces/white-queen.gif" "$APP/pieces/black-king.gif" "$HOSTILE/"
printf '"../e2e/hostile/slow.wmf",0,0,1440,1440\r\n"../e2e/hostile/white-queen.gif",1200,1200,720,720\r\n"../e2e/hostile/black-king.gif",2400,1200,720,720\r\n' >"$HOSTILE/hostile.pos"
start_program "$APP/imagepos"
choose_background
client_geometry "$MAIN"
locate_board "$(shot hostile-background)" || abort "the board's top-left corner is not on the screen"
menu_command i o
answer_file_dialog "$HOSTILE/hostile.pos"
OPENED=$(now_ms)
progress_now() { app_windows | grep -vx "$MAIN" | head -n 1 | grep .; }
wait_until "the progress dialog" progress_now
PROGRESS=$(progress_now)
SHOWN_AFTER=$(($(now_ms) - OPENED))
log "  the progress dialog showed ${SHOWN_AFTER} ms after the Open began"
check "the progress dialog is titled $MESSAGE_TITLE" [ "$(xd getwindowname "$PROGRESS")" = "$MESSAGE_TITLE" ]
check "the progress dialog shows while the slow picture still decodes (after ${SHOWN_AFTER} ms)" [ "$SHOWN_AFTER" -lt 4000 ]
# The pictures that decode at once are on the board behind the dialog.
wait_piece_shown "$BOARD" "$HOSTILE/white-queen.gif" 80 80
shot hostile-loading >/dev/null
wait_until "the progress dialog to be active" is_active "$PROGRESS"
key Escape
progress_closed() { ! app_windows | grep -qx "$PROGRESS"; }
wait_until "the progress dialog to close after Cancel" progress_closed
CANCELLED_AFTER=$(($(now_ms) - OPENED))
check "Cancel ends the load at once (${CANCELLED_AFTER} ms after the Open began)" [ "$CANCELLED_AFTER" -lt 4500 ]
wait_until "the message about the picture not loaded" dialog_active
NOTICE=$(active_window)
check "one message tells about the picture not loaded" [ "$(xd getwindowname "$NOTICE")" = "$MESSAGE_TITLE" ]
shot hostile-message >/dev/null
key Return
wait_main_idle
CANCELLED_SHOT=$(shot hostile-cancelled)
check "after Cancel the other pictures stay on the board" \
    piece_shown "$CANCELLED_SHOT" "$BOARD" "$HOSTILE/black-king.gif" 160 80
# The same Open again, ended by Ctrl+Q while the slow picture decodes: the
# program ends at once and takes its helpers with it.
menu_command i o
answer_file_dialog "$HOSTILE/hostile.pos"
wait_until "the progress dialog" progress_now
HELPERS=$(ps -o pid= --ppid "$APP_PID" | tr -d ' ')
QUIT_ASKED=$(now_ms)
key ctrl+q
wait_until "the program to end after Ctrl+Q during a load" program_ended
wait "$APP_PID"
APP_STATUS=$?
QUIT_TOOK=$(($(now_ms) - QUIT_ASKED))
APP_PID=
check "Ctrl+Q during a load ends the program at once (${QUIT_TOOK} ms, status $APP_STATUS)" [ "$QUIT_TOOK" -lt 2000 -a "$APP_STATUS" -eq 0 ]
helpers_gone() {
    local pid
    for pid in $HELPERS; do kill -0 "$pid" 2>/dev/null && return 1; done
    return 0
}
check "the program had helpers ($(echo $HELPERS | wc -w)) and none outlives it" [ -n "$HELPERS" ]
wait_until "the helpers to end with the program" helpers_gone

# --- 6. every way out, a command-line start included
# shellcheck source=e2e/lifecycle.sh
. "$ROOT/e2e/lifecycle.sh"

# --- 7. a board larger than the screen, the keyboard and undo
# shellcheck source=e2e/largeboard.sh
. "$ROOT/e2e/largeboard.sh"

log "e2e: $CHECKS checks, $FAILURES failed, $(( ($(now_ms) - STARTED) / 1000 )) s"
[ "$FAILURES" -eq 0 ]
