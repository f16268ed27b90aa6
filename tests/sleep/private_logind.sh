# A private D-Bus bus of the test's own with a stand-in logind on it
# (logind_standin.py), for the tests of the sleep inhibitor. Sourced:
#   private_bus_start FOLDER          starts the bus; sets logind_bus (its address)
#   logind_start MODE RECORD [TRANSCRIPT]   the stand-in (answer | stall); sets logind_pid
#   private_bus_stop                  ends both
# Returns non-zero when either does not start.
logind_here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
logind_bus="" logind_pid="" logind_bus_pid=""

private_bus_start() {
    local folder=$1
    # Anyone may own any name and call anything on it, as on no real system bus.
    cat >"$folder/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <listen>unix:path=$folder/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
CONF
    dbus-daemon --config-file="$folder/bus.conf" --nofork --print-address=3 3>"$folder/address" 2>"$folder/bus.err" &
    logind_bus_pid=$!
    for _ in $(seq 50); do [ -s "$folder/address" ] && break; sleep 0.1; done
    logind_bus="$(head -n1 "$folder/address")"
    [ -n "$logind_bus" ]
}

logind_start() {
    "$logind_here/logind_standin.py" "$logind_bus" "$2" "$1" ${3:+"$3"} &
    logind_pid=$!
    for _ in $(seq 100); do grep -q '^ready$' "$2" 2>/dev/null && return 0; sleep 0.1; done
    return 1
}

private_bus_stop() {
    [ -n "$logind_pid" ] && kill "$logind_pid" 2>/dev/null
    [ -n "$logind_bus_pid" ] && kill "$logind_bus_pid" 2>/dev/null
    logind_pid="" logind_bus_pid=""
}
