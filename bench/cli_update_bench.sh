#!/usr/bin/env bash
# fennick-cli's own update time on emulated interfaces: an update of 1500
# frames against a list (process start, the 500 ms search, the end) in the
# same run, alternated so that both see the same machine. Prints each's
# median and the update's own time (the difference).
#   cli_update_bench.sh CLI_SIMULATOR MAKE_FIRMWARE_FILE [RUNS]
set -euo pipefail

simulator="$1"
make_file="$2"
runs="${3:-15}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
# Each update adds its line to a history: this one's own, not the user's (and its writing is part of the time measured).
export XDG_STATE_HOME="$scratch/state"

"$make_file" "$scratch/update.mid" 6 1500 >/dev/null
bench=(--interface pid=6,serial=1,mode=boot)

elapsed_ms() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
}

: >"$scratch/list" >"$scratch/update"
for _ in $(seq "$runs"); do
    elapsed_ms "$simulator" "${bench[@]}" -- list >>"$scratch/list"
    elapsed_ms "$simulator" "${bench[@]}" -- update "$scratch/update.mid" --serial 1 >>"$scratch/update"
done

python3 - "$scratch/list" "$scratch/update" "$runs" <<'PY'
import statistics, sys
us = lambda f: [int(l) for l in open(f)]
lst, upd = us(sys.argv[1]), us(sys.argv[2])
m = lambda v: statistics.median(v) / 1000.0
print("cli update of 1500 frames, %s runs each (median ms):" % sys.argv[3])
print("  list (baseline)   %8.1f" % m(lst))
print("  update            %8.1f   (spread %.1f)" % (m(upd), statistics.pstdev(upd) / 1000.0))
print("  update's own time %8.1f   (update - list)" % (m(upd) - m(lst)))
PY
