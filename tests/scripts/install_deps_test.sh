#!/usr/bin/env bash
# scripts/install-deps while another package manager holds apt's locks: it waits
# for them and says so, gives up after its time-out, and passes apt its lock
# time-out on every apt-get. Nothing is installed: apt-get, dpkg-query and sudo
# are stand-ins on PATH, and apt's locks live in a scratch folder (APT_CONFIG),
# held by a process of the test's own.
#   install_deps_test.sh SCRIPT
set -uo pipefail

script="$1"
scratch="$(mktemp -d)"
holder=""
trap '[ -n "$holder" ] && kill "$holder" 2>/dev/null; rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
pass() { echo "ok   $*"; }

mkdir -p "$scratch/bin" "$scratch/dpkg" "$scratch/lists" "$scratch/archives"
touch "$scratch/dpkg/lock-frontend" "$scratch/dpkg/lock" "$scratch/lists/lock" "$scratch/archives/lock"
cat >"$scratch/apt.conf" <<CONF
Dir::State::status "$scratch/dpkg/status";
Dir::State::lists "$scratch/lists/";
Dir::Cache::archives "$scratch/archives/";
CONF
export APT_CONFIG="$scratch/apt.conf"

# Every package missing; each apt-get call recorded with whether the test's holder still ran.
printf '#!/bin/sh\nexit 1\n' >"$scratch/bin/dpkg-query"
cat >"$scratch/bin/apt-get" <<'STANDIN'
#!/bin/sh
state=free
[ -n "${HOLDER_PID:-}" ] && kill -0 "$HOLDER_PID" 2>/dev/null && state=held
echo "$state DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-} $*" >>"$CALLS"
STANDIN
printf '#!/bin/sh\nexec "$@"\n' >"$scratch/bin/sudo"
chmod +x "$scratch/bin/"*
export PATH="$scratch/bin:$PATH" CALLS="$scratch/calls"

# hold LOCK SECONDS: a process holds apt's kind of lock (fcntl) on LOCK for SECONDS.
hold() {
    python3 -c 'import fcntl, sys, time
f = open (sys.argv[1], "w"); fcntl.lockf (f, fcntl.LOCK_EX); open (sys.argv[3], "w").close(); time.sleep (float (sys.argv[2]))' \
        "$1" "$2" "$scratch/holding" &
    holder=$!
    export HOLDER_PID=$holder
    while [ ! -e "$scratch/holding" ]; do sleep 0.05; done
    rm -f "$scratch/holding"
}

# run NAME [VAR=VALUE...]: install-deps with the stand-ins; its exit code in rc, stderr in err.
run() {
    : >"$CALLS"
    env "${@:2}" "$script" >/dev/null 2>"$scratch/err"
    rc=$?
    err="$(cat "$scratch/err")"
}

# Each call carries apt's own lock time-out, so that apt waits for dpkg's lock taken after the script's look.
every_call_waits_for_the_lock() {
    local timeout="$1" name="$2"
    [ "$(wc -l <"$CALLS")" -eq 2 ] || { fail "$name: wanted update and install, got: $(cat "$CALLS")"; return; }
    grep -q " DEBIAN_FRONTEND=noninteractive -o DPkg::Lock::Timeout=$timeout update " "$CALLS" \
        && grep -q " DEBIAN_FRONTEND=noninteractive -o DPkg::Lock::Timeout=$timeout install " "$CALLS" \
        && pass "$name: both apt-get calls wait for dpkg's lock up to $timeout s" \
        || fail "$name: apt-get calls without the lock time-out: $(cat "$CALLS")"
}

run "nothing holds the locks"
[ "$rc" -eq 0 ] || fail "free locks: exit $rc, said: $err"
grep -qi "waiting" <<<"$err" && fail "free locks: said it waits: $err"
every_call_waits_for_the_lock 600 "free locks"

for lock in dpkg/lock-frontend lists/lock archives/lock; do
    hold "$scratch/$lock" 2
    run "$lock held for 2 s"
    wait "$holder"
    [ "$rc" -eq 0 ] || fail "$lock held for 2 s: exit $rc, said: $err"
    grep -q "waiting for another package manager to finish (.*python3.* holds $scratch/$lock)" <<<"$err" \
        && pass "$lock held for 2 s: says on stderr that it waits, and for which program" \
        || fail "$lock held for 2 s: said: $err"
    grep -q "^held" "$CALLS" && fail "$lock held: apt-get ran while another held it: $(cat "$CALLS")"
    every_call_waits_for_the_lock 600 "$lock held for 2 s"
done

hold "$scratch/dpkg/lock" 30
run "dpkg/lock held past the time-out" FENNICK_APT_LOCK_TIMEOUT=1
kill "$holder" 2>/dev/null
wait "$holder" 2>/dev/null
[ "$rc" -ne 0 ] && grep -q "still holds $scratch/dpkg/lock after 1 s" <<<"$err" \
    && pass "held past its time-out: it gives up and says why" \
    || fail "held past its time-out: exit $rc, said: $err"
[ -s "$CALLS" ] && fail "held past its time-out: apt-get ran: $(cat "$CALLS")"

hold "$scratch/dpkg/lock-frontend" 0.5
run "a shorter time-out given" FENNICK_APT_LOCK_TIMEOUT=5
wait "$holder"
[ "$rc" -eq 0 ] || fail "a shorter time-out: exit $rc, said: $err"
every_call_waits_for_the_lock 5 "a time-out of 5 s"

run "a time-out that is no number" FENNICK_APT_LOCK_TIMEOUT=ten
[ "$rc" -eq 2 ] && grep -q "FENNICK_APT_LOCK_TIMEOUT must be a number of seconds" <<<"$err" && [ ! -s "$CALLS" ] \
    && pass "a time-out that is no number is refused before apt-get" \
    || fail "a time-out that is no number: exit $rc, said: $err, calls: $(cat "$CALLS")"

exit $((failures > 0))
