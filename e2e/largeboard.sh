# Sourced by e2e/run.sh: a background larger than the screen. The window
# stays on the screen and the board scrolls; its far corner is reached with
# the wheel, a piece dragged there, moved with the arrow keys, the moves
# undone and redone, and the saved bytes checked.
#
# Needs from run.sh: APP, OUT, SCREEN_W, SCREEN_H, start_program and the
# xdrive.sh functions.

log "7. a 6000 x 4000 background: scrolled to its far corner, drag, arrow keys, undo, redo, Save"
LARGE=$OUT/large
mkdir -p "$LARGE"
# A plain board with a mark in its bottom-right corner: red, with a black
# square at the mark's top-left, to find the corner on the screen.
convert -size 6000x4000 xc:'#d8c8a0' -fill '#c03020' -draw 'rectangle 5900,3900 5999,3999' \
    -fill black -draw 'rectangle 5900,3900 5915,3915' "BMP3:$LARGE/large.bmp"
convert "$LARGE/large.bmp" -crop 24x24+5896+3896 +repage "$LARGE/mark.png"
cp "$APP/pieces/white-queen.gif" "$APP/pieces/black-king.gif" "$LARGE/"
printf '"../e2e/large/white-queen.gif",0,0,720,720\r\n"../e2e/large/black-king.gif",85500,56250,720,720\r\n' \
    >"$LARGE/large.pos"

start_program "$APP/imagepos"
menu_command g e
answer_file_dialog "$LARGE/large.bmp"
window_on_screen() {
    client_geometry "$MAIN" && frame_extents "$MAIN" || return 1
    [ $((CX - FL)) -ge 0 ] && [ $((CY - FT)) -ge 0 ] &&
        [ $((CX + CW + FR)) -le "$SCREEN_W" ] && [ $((CY + CH + FB)) -le "$SCREEN_H" ]
}
# Loaded, the board takes the screen's area at most.
window_takes_screen() { window_on_screen && [ "$CW" -gt $((SCREEN_W - 100)) ] && [ "$CH" -gt $((SCREEN_H - 150)) ]; }
wait_until "the window to take the screen's available area" window_takes_screen
check "the window of a 6000 x 4000 board stays on the ${SCREEN_W}x${SCREEN_H} screen (${CW}x${CH}+${CX}+${CY})" \
    window_on_screen
menu_command i o
answer_file_dialog "$LARGE/large.pos"
wait_main_idle

# The wheel down and Shift+wheel across, over the board, to the far corner.
xd mousemove $((CX + CW / 2)) $((CY + CH / 2))
xd click --repeat 400 --delay 2 5
xd keydown shift click --repeat 600 --delay 2 5 keyup shift
# Finds the corner's mark on the screen: sets MARK_X MARK_Y (root
# coordinates of the board's pixel 5896, 3896).
corner_shown() {
    local screen found
    screen=$(shot large-corner) || return 1
    convert "$screen" -crop "420x320+$((CX + CW - 420))+$((CY + CH - 320))" +repage "$LARGE/corner.png"
    found=$(compare -subimage-search -metric AE "$LARGE/corner.png" "$LARGE/mark.png" null: 2>&1)
    case $found in
    "0 @ "*) ;;
    *) return 1 ;;
    esac
    found=${found#*@ }
    MARK_X=$((CX + CW - 420 + ${found%,*}))
    MARK_Y=$((CY + CH - 320 + ${found#*,}))
}
wait_until "the board's bottom-right corner in view" corner_shown
check "the wheel and Shift+wheel reach the board's bottom-right corner" corner_shown
# The king stands at board pixel 5700, 3750: dragged by 120, 90 towards the
# corner, grabbed at its middle.
KING_X=$((MARK_X - 5896 + 5700 + 24)) KING_Y=$((MARK_Y - 3896 + 3750 + 24))
drag "$KING_X" "$KING_Y" $((KING_X + 120)) $((KING_Y + 90))
wait_main_idle
# Three pixels right, ten up, then undo (one step) and redo.
key Right Right Right shift+Up
sleep 0.3
key ctrl+z
sleep 0.3
UNDONE_SHOT=$(shot large-undone)
key ctrl+shift+z
sleep 0.3
menu_command i s
answer_file_dialog "$LARGE/game.pos"
wait_until "game.pos to be written" [ -s "$LARGE/game.pos" ]
printf '"../e2e/large/white-queen.gif",0,0,720,720\r\n"../e2e/large/black-king.gif",87345,57450,720,720\r\n' \
    >"$LARGE/expected.pos"
check "the dragged, moved, undone and redone king is saved at 5823, 3830 px, byte for byte" \
    same_bytes "$LARGE/expected.pos" "$LARGE/game.pos"
undo_shows_drag() {
    local dx=$((MARK_X - 5896)) dy=$((MARK_Y - 3896))
    BOARD_X=$dx BOARD_Y=$dy VISIBLE_W=6000 piece_shown "$UNDONE_SHOT" "$LARGE/large.bmp" "$LARGE/black-king.gif" 5820 3840 framed
}
check "after undo the king stands where the drag left it" undo_shows_drag
quit_by_ctrl_q
APP_PID=
