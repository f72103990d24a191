#!/usr/bin/env bash
# tessel's instructions per megabyte under callgrind: a fixed transfer between two
# steady objects (bench/tessel_transfer.cpp), counted whole and as the protocol's own
# functions (tessel::, their own instructions, not what they call).
# Usage: scripts/tessel-callgrind.sh [megabytes, default 20] [transfer options: delay loss Mbit/s [original]]
set -euo pipefail
cd "$(dirname "$0")/.."
megabytes="${1:-20}"
shift || true
scripts/install-deps.sh linux
cmake --preset release >/dev/null
cmake --build --preset release --target tessel_transfer >/dev/null
out=build/release/tessel-callgrind
mkdir -p "$out"
valgrind --tool=callgrind --callgrind-out-file="$out/callgrind.out" build/release/bin/tessel_transfer "$megabytes" "$@" \
  > "$out/transfer.txt" 2> "$out/valgrind.txt"
python3 - "$out/callgrind.out" "$out/transfer.txt" <<'PY'
import re, sys
names = {}
own = {}
function = None
calling = False
for line in open(sys.argv[1]):
    if line.startswith(("fn=", "cfn=")):
        m = re.match(r"c?fn=\((\d+)\)(?: (.*))?", line.rstrip("\n"))
        if m and m.group(2):
            names[m.group(1)] = m.group(2)
        if line.startswith("fn="):
            function = names.get(m.group(1)) if m else line[3:].strip()
            calling = False
        continue
    if line.startswith("calls="):
        calling = True  # the next cost line is the call's, the callee's instructions
        continue
    if line[:1].isdigit() or line[:1] in "+-*":
        parts = line.split()
        if calling:
            calling = False
            continue
        if len(parts) >= 2 and function:
            own[function] = own.get(function, 0) + int(parts[1])
megabytes = float(open(sys.argv[2]).read().split()[1])
total = sum(own.values())
protocol = sum(v for k, v in own.items() if k.startswith("tessel::"))
print(f"{megabytes:.1f} MB: {total / megabytes / 1e6:.2f} M instructions per MB in all, "
      f"{protocol / megabytes / 1e6:.2f} M in tessel's own functions")
PY
