# shellcheck shell=bash
# The virtual transmitter on the COM port Wine serves, and an update through
# the Quellan_Loader window: sourced by the Wine runs after window_helpers.sh,
# which set $run (a scratch folder), $transmitter (the Linux program) and
# $port_link (the link Wine's COM port names).

has_line() { grep -qx -- "$2" "$1" 2>/dev/null; }

# Starts the virtual transmitter with options "$@", output in $run/transmitter.log,
# and points the COM port at it.
start_transmitter() {
    rm -f "$run/transmitter.log"
    "$transmitter" "$@" >"$run/transmitter.log" &
    transmitter_pid=$!
    wait_for 5 "the virtual transmitter to name its port" line_count "$run/transmitter.log" 1 || return 1
    ln -sfn "$(head -n1 "$run/transmitter.log")" "$port_link"
}
stop_transmitter() {
    kill "$transmitter_pid"
    wait "$transmitter_pid" || true
    transmitter_pid=
}

file_dialog_open() { xdotool search --onlyvisible --name 'Выберите файл прошивки' >/dev/null 2>&1; }
file_dialog_closed() { ! file_dialog_open; }
success_box() { xdotool search --onlyvisible --name '^Успех$' >/dev/null 2>&1; }

# In the Quellan_Loader window ($window, its port list filled): chooses the
# image $1 through «Обзор…», presses the flash button, and waits for the
# transmitter's restart and the «Успех» box. A picture of the window goes to
# $2 at the end, or when a button or the box is missing.
transmitter_window_update() {
    local image=$1 picture=$2
    click_colour 1877f2 "«Обзор…» button" || { shoot "$picture"; return 1; }
    wait_for 30 "the file dialog to open" file_dialog_open || return 1
    sleep 1  # the dialog takes keys once it has drawn itself
    xdotool type --delay 20 "$(winepath -w "$image")"
    xdotool key Return
    wait_for 30 "the file dialog to close" file_dialog_closed || return 1
    click_colour 31a24c "flash button" || { shoot "$picture"; return 1; }
    wait_for 120 "the transmitter to be restarted" has_line "$run/transmitter.log" restart || return 1
    wait_for 30 "the «Успех» box" success_box || { shoot "$picture"; return 1; }
    shoot "$picture"
}
