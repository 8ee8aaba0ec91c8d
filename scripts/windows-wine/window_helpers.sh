# shellcheck shell=bash
# Waiting, and finding, picturing and clicking windows under Xvfb: sourced by
# the Wine runs, which set $run (a scratch folder) and $RIG (this folder).

# Waits up to $1 seconds for the command after $2 to succeed; on time-out says
# in one line what did not happen ($2), sets $timed_out and fails.
wait_for() {
    local bound=$1 what=$2
    shift 2
    local end=$((SECONDS + bound))
    until "$@"; do
        if ((SECONDS >= end)); then
            echo "timed out after $bound s: $what" >&2
            timed_out=1
            return 1
        fi
        sleep 0.2
    done
}

# The first window of the program $1 (as its class), in $window.
find_window() {
    window=$(xdotool search --onlyvisible --class "$1" 2>/dev/null | head -n1)
    [ -n "$window" ]
}
# A picture of the window alone into $1.
shoot() {
    mkdir -p "$(dirname "$1")"
    eval "$(xdotool getwindowgeometry --shell "$window")"
    scrot -o -a "$X,$Y,$WIDTH,$HEIGHT" "$1"
}
# Clicks the one area of the window painted in colour $1 (RRGGBB), $2 naming it.
click_colour() {
    shoot "$run/window.ppm"
    local place
    place=$(python3 "$RIG/find_colour.py" "$run/window.ppm" "$1")
    [ -n "$place" ] || { echo "no $2 in the window" >&2; return 1; }
    # shellcheck disable=SC2086 # x and y
    xdotool mousemove --window "$window" $place click 1
}
line_count() { [ -f "$1" ] && [ "$(wc -l <"$1")" -ge "$2" ]; }
