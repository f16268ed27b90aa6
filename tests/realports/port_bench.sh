# Sourced inside the virtual machine: emulated interfaces on the rawmidi
# devices, by fennick-port-bench, one bench at a time. The caller sets build,
# work (a scratch folder), out (where transcripts and bench.log go) and a
# fail function.

bench_pid=""

stop_bench()
{
    [ -n "$bench_pid" ] && kill "$bench_pid" 2>/dev/null && wait "$bench_pid" 2>/dev/null
    bench_pid=""
}

# start_bench <transcript name> <bench arguments...>: the interfaces on the devices, ready to answer.
start_bench()
{
    local name=$1
    shift
    stop_bench
    rm -f "$work/ready"
    "$build/Source/simulator/fennick-port-bench" --ready "$work/ready" --transcript "$out/$name.txt" "$@" 2>>"$out/bench.log" &
    bench_pid=$!
    for _ in $(seq 200); do
        [ -e "$work/ready" ] && return 0
        sleep 0.05
    done
    fail "fennick-port-bench did not start: $(tail -n 3 "$out/bench.log")"
    return 1
}
