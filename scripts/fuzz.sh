#!/usr/bin/env bash
# Builds the libFuzzer targets (clang) and runs each for a while on a seeded corpus.
# Usage: scripts/fuzz.sh [seconds per target, default 600] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-600}"
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(steady_receive_fuzz rtp_receive_fuzz tcp_receive_fuzz update_status_fuzz bmp_reader_fuzz failed_reports_fuzz)

scripts/install-deps.sh linux
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz-targets

work="$PWD/build/fuzz-corpus"
mkdir -p "$work"
# Seeds: well-formed messages of each kind, as [2-byte length][message] records.
python3 - "$work" <<'PY'
import os, struct, sys
work = sys.argv[1]
def record(message): return struct.pack('<H', len(message)) + message
# flags: bits 4-9 of the control word (0x10 = the fast mode's flag).
def piece(package, sequence, n, total, payload, flags=0):
    return struct.pack('<HBBIII', (1 << 10) | flags, n, total, package, sequence, len(payload)) + payload
def ack(value, flags=0): return struct.pack('<HBBIII', (2 << 10) | flags, 0, 0, 0, 0, 4) + struct.pack('<I', value)
def block(kind, packet, total, number, payload):
    return struct.pack('<HHIIII', kind, 0, packet, total, number, len(payload)) + payload
seeds = {
    'steady_receive_fuzz': [
        record(piece(0, 0, 0, 3, b'a' * 860)) + record(piece(0, 2, 2, 3, b'c' * 10)) + record(piece(0, 1, 1, 3, b'b' * 860)),
        record(ack(1)) * 4 + record(ack(2)),
        record(piece(1, 3, 0, 1, b'x')) + record(piece(0, 0, 0, 2, b'y')) + record(piece(0, 1, 1, 2, b'z')),
        # a peer far ahead, and acknowledgements beyond what was sent
        b''.join(record(piece(1000 + i, 50 + i, 0, 2, b'f')) for i in range(80)) + record(ack(0xFFFFFFF0)) + record(ack(1)),
        # a fast peer: flagged pieces with a gap and a duplicate, flagged acknowledgements
        # that repeat (a fast retransmit) and then move (a partial acknowledgement)
        record(piece(0, 0, 0, 2, b'p', 0x10)) + record(piece(1, 2, 0, 1, b'r', 0x10)) + record(piece(0, 0, 0, 2, b'p', 0x10))
        + record(ack(1, 0x10)) + record(ack(1, 0x10)) * 3 + record(ack(2, 0x10)) + record(ack(4, 0x10)),
    ],
    'rtp_receive_fuzz': [
        record(block(0, 1, 1200, 1, b'a' * 600)) + record(block(0, 1, 1200, 2, b'b' * 600)),
        record(block(1, 11, 10, 1, b'c' * 10)) + record(block(0, 7, 10, 1, b'd' * 10)) + record(block(0, 6, 10, 1, b'e' * 10)),
    ],
    'tcp_receive_fuzz': [record(b'hello') + record(b'x' * 3000)],
    'update_status_fuzz': [],
}
# update.status: flag, three archive texts, downloaded count, row count, 660-byte rows.
def text16(s):
    units = s.encode('utf-16-le')
    n = len(s)
    if n < 0xFF: length = bytes([n])
    elif n < 0xFFFE: length = b'\xff' + struct.pack('<H', n)
    else: length = b'\xff\xff\xff' + struct.pack('<I', n)
    return b'\xff\xfe\xff' + length + units
def text8(s):
    return bytes([len(s)]) + s
def row(name, version, flags):
    return (name.encode('utf-16-le').ljust(520, b'\0') + version.encode('utf-16-le').ljust(128, b'\0')
            + struct.pack('<iIi', -1, flags, 1700000000))
def status(automatic, texts, downloaded, rows, wide_count=False):
    count = struct.pack('<HI', 0xFFFF, len(rows)) if wide_count else struct.pack('<H', len(rows))
    return struct.pack('<i', automatic) + b''.join(texts) + struct.pack('<i', downloaded) + count + b''.join(rows)
seeds['update_status_fuzz'] = [
    status(0, [text16('3.6.0.1'), text16(''), text16('3.6')], 0, []),
    status(1, [text16('3.6.0.1'), text16('1.0.0.2'), text16('3.6')], 2,
           [row('bin\\core.dll', '3.6.0.1', 3), row('readme.txt', '3.6.0.1', 11)]),
    status(0, [text8(b'3.6.0.1'), text8(b'\xb0\xe6\xb1\xbe'), text16('v' * 300)], 1,
           [row('a', '1', 15)], wide_count=True),
]
# Bitmaps: 24 bits bottom-up, and 8 bits with a two-colour table, 3 x 2 pixels.
def bmp(bits, table, rows):
    offset = 54 + len(table)
    return (b'BM' + struct.pack('<IHHI', offset + len(rows), 0, 0, offset) +
            struct.pack('<IiiHHIIiiII', 40, 3, 2, 1, bits, 0, len(rows), 0, 0, 0, 0) + table + rows)
seeds['bmp_reader_fuzz'] = [bmp(24, b'', b'\x10' * 12 * 2), bmp(8, b'\0\0\0\0\xff\xff\xff\0', b'\x00\x01\x00\x00' * 2)]
for target, inputs in seeds.items():
    folder = os.path.join(work, target)
    os.makedirs(folder, exist_ok=True)
    for i, data in enumerate(inputs):
        with open(os.path.join(folder, 'seed%d' % i), 'wb') as f:
            f.write(data)
PY

# Seeds kept as files beside the targets.
for folder in fuzz/corpus/*/; do
  mkdir -p "$work/$(basename "$folder")"
  cp "$folder"* "$work/$(basename "$folder")/"
done

for target in "${targets[@]}"; do
  echo "=== $target for $seconds s"
  build/fuzz/bin/"$target" -max_total_time="$seconds" -max_len=8192 -print_final_stats=1 \
    "$work/$target" 2>&1 | grep -E "^(Done|stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==ERROR)|SUMMARY|crash-" || true
done
