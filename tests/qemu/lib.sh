# Shared by the QEMU scenario tests: boot through ./vorn boot, keep the serial
# transcript, and check lines in order. Sourced by each scenario script, which
# is run by ctest as: SCRIPT BUILD_DIR.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD=$(cd "$1" && pwd)
export VORN_BUILD_DIR=$BUILD
SCENARIO=$(basename "$0" .sh)
LOGDIR=$BUILD/qemu-logs
mkdir -p "$LOGDIR"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/vorn-test.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
LOG=""
LINES=()

fail() {
    echo "FAIL [$SCENARIO]: $*" >&2
    if [ -n "$LOG" ] && [ -f "$LOG" ]; then
        echo "--- serial transcript ($LOG) ---" >&2
        sed 's/\r$//' "$LOG" | grep -av $'\e\\[' >&2 || true
    fi
    exit 1
}

# boot NAME [vorn boot options...]: boots with the transcript kept in
# build/qemu-logs/SCENARIO-NAME.log; fails the test unless --until matched.
boot() {
    local name=$1
    shift
    LOG="$LOGDIR/$SCENARIO-$name.log"
    if ! "$ROOT/vorn" boot --log "$LOG" "$@" >/dev/null 2>"$WORK/boot.err"; then
        fail "boot did not reach its marker: $(cat "$WORK/boot.err")"
    fi
    mapfile -t LINES < <(sed 's/\r$//' "$LOG")
}

# expect_in_order RE...: each extended regular expression must match a whole
# line, each on a later line than the one before.
expect_in_order() {
    local i=0 re
    for re in "$@"; do
        while [ "$i" -lt "${#LINES[@]}" ] && ! [[ "${LINES[$i]}" =~ ^$re$ ]]; do
            i=$((i + 1))
        done
        [ "$i" -lt "${#LINES[@]}" ] || fail "no line matching /$re/ (in order)"
        i=$((i + 1))
    done
}

# expect_consecutive RE...: the lines matching RE... follow each other directly.
expect_consecutive() {
    local i=0 j re
    local first=$1
    while [ "$i" -lt "${#LINES[@]}" ]; do
        if [[ "${LINES[$i]}" =~ ^$first$ ]]; then
            j=$i
            for re in "$@"; do
                [[ "${LINES[$j]:-}" =~ ^$re$ ]] || fail "line $((j + 1)) '${LINES[$j]:-}' does not match /$re/"
                j=$((j + 1))
            done
            return 0
        fi
        i=$((i + 1))
    done
    fail "no line matching /$first/"
}

# book_line NAME [VALUE...]: the line NAME of the book (lib/messages.tsv) as
# one extended regular expression, for a test that waits for that event: each
# VALUE (an expression too) stands for the next varying part, the later parts
# match any value. A name the book lacks gives a pattern no line matches.
book_line() {
    PYTHONPATH="$ROOT/tools" python3 -m vornctl.messages ere "$@" 2>/dev/null || {
        echo "book_line: the book has no line $1" >&2
        echo 'a^'
    }
}

# stage_lines FIRST LAST: STAGE_LINES, the lines the default boot shows from
# the start-up stage FIRST through LAST, as the stage table
# (kernel/orik/kelt/stages.tsv) gives them: one extended regular expression
# an element, in the table's order.
stage_lines() {
    local out
    out=$(PYTHONPATH="$ROOT/tools" python3 -m vornctl.stages lines "$1" "$2") ||
        fail "the stage table gives no lines from '$1' to '$2'"
    mapfile -t STAGE_LINES <<<"$out"
}

expect_absent() {
    local l
    for l in "${LINES[@]}"; do
        [[ "$l" =~ $1 ]] && fail "unexpected line: $l"
    done
    return 0
}

# field RE: the first capture group of the first line matching RE.
field() {
    local l
    for l in "${LINES[@]}"; do
        if [[ "$l" =~ $1 ]]; then
            echo "${BASH_REMATCH[1]}"
            return 0
        fi
    done
    fail "no line matching /$1/"
}

HEX='0x[0-9a-f]{16}'
ESC_BRACKET='\['

# free_port: a TCP port on the loopback that nothing listens on now.
free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# wait_for_stub PORT PID WHAT ERRFILE: waits up to 120 s until QEMU's gdb stub
# listens on PORT, failing at once if the runner PID (WHAT, its stderr in
# ERRFILE) ends first.
wait_for_stub() {
    local port=$1 pid=$2 what=$3 err=$4 i
    for i in $(seq 1200); do
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
        kill -0 "$pid" 2>/dev/null || fail "$what ended: $(cat "$err")"
        sleep 0.1
    done
    fail "QEMU's gdb stub never listened on port $port in 120 s"
}
