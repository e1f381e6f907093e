#!/usr/bin/env bash
# The default boot's whole transcript from "[orik] smp:" to the last demo's
# exit, judged against default_transcript.golden (which explains its format):
# every line byte for byte but for the values the build decides, each
# printer's lines in their order, nothing missing and nothing extra. How the
# tasks' lines interleave is left to the timer (one build boots the same way
# every time under -icount, but another build's timing may differ), within
# what the order of events allows.
source "$(dirname "$0")/lib.sh"

GOLDEN=$ROOT/tests/qemu/default_transcript.golden

# literal TEXT: TEXT as an extended regular expression matching itself.
literal() {
    printf '%s' "$1" | sed 's/[][\\.*^$+?(){}|]/\\&/g'
}

# entry FILE: where the kernel enters the program FILE: e_entry, plus the
# program base 0x400000 for a position-independent (ET_DYN) program.
entry() {
    local type e_entry
    type=$(od -An -tu2 -j16 -N2 "$1" | tr -d ' ')
    e_entry=$(od -An -tx8 -j24 -N8 "$1" | tr -d ' ')
    [ -n "$e_entry" ] || fail "cannot read the entry of $1"
    if [ "$type" -eq 3 ]; then
        printf '0x%016x' $((0x$e_entry + 0x400000))
    else
        printf '0x%016x' $((0x$e_entry))
    fi
}

# pattern TEXT: the golden TEXT as a regular expression, placeholders filled.
pattern() {
    local rest=$1 out="" lit kind arg
    while [[ $rest =~ ^([^\<]*)\<([A-Z]+)(:([^\>]*))?\>(.*)$ ]]; do
        lit=${BASH_REMATCH[1]} kind=${BASH_REMATCH[2]} arg=${BASH_REMATCH[4]} rest=${BASH_REMATCH[5]}
        out+=$(literal "$lit")
        case $kind in
        SIZE) [ -f "$BUILD/$arg" ] || fail "golden: no file $BUILD/$arg"
            out+=$(stat -c %s "$BUILD/$arg") ;;
        ENTRY) out+=$(entry "$BUILD/$arg") ;;
        N) out+='[0-9]+' ;;
        TICKS) out+='(0|[1-9][0-9]*0000000)' ;;
        *) fail "golden: unknown placeholder <$kind>" ;;
        esac
    done
    printf '%s' "$out$(literal "$rest")"
}

# The golden lines, per context, as patterns.
contexts=()
declare -A count=() pos=() re=() text=()
while IFS= read -r l; do
    [[ -z $l || $l == \#* ]] && continue
    [[ $l == *' | '* ]] || fail "golden: no context in '$l'"
    c=${l%% | *} t=${l#* | }
    if [ -z "${count[$c]:-}" ]; then
        contexts+=("$c")
        count[$c]=0 pos[$c]=0
    fi
    re[$c:${count[$c]}]=$(pattern "$t")
    text[$c:${count[$c]}]=$t
    count[$c]=$((count[$c] + 1))
done <"$GOLDEN"

# The tasks end in an order the timer decides: wait for every one.
boot default --until @TASK_EXITED:1 --until @TASK_EXITED:2 \
    --until @TASK_EXITED:3 --until @TASK_EXITED:4 --timeout 120

# Each line of the transcript is the next line of exactly one context that
# may print by then.
declare -A started=([boot]=1) live=() preempted=()
n=0
seen_smp=0
for l in "${LINES[@]}"; do
    n=$((n + 1))
    if [ "$seen_smp" -eq 0 ]; then
        [[ $l == '[orik] smp: '* ]] || continue
        seen_smp=1
    fi
    if [[ $l =~ ^\[orik\]\ sched:\ preempt\ user\ pid=([0-9]+)\ ticks=[0-9]+$ ]]; then
        p=${BASH_REMATCH[1]}
        [ -n "${live[$p]:-}" ] || fail "line $n: preempt of a task that is not running: $l"
        [ -z "${preempted[$p]:-}" ] || fail "line $n: second preempt report: $l"
        preempted[$p]=1
        continue
    fi
    matched=""
    for c in "${contexts[@]}"; do
        [ -n "${started[$c]:-}" ] || continue
        i=${pos[$c]}
        [ "$i" -lt "${count[$c]}" ] || continue
        if [[ $l =~ ^${re[$c:$i]}$ ]]; then
            matched=$c
            break
        fi
    done
    if [ -z "$matched" ]; then
        heads=""
        for c in "${contexts[@]}"; do
            [ "${pos[$c]}" -lt "${count[$c]}" ] && heads+=$'\n'"  $c: ${text[$c:${pos[$c]}]}"
        done
        fail "line $n '$l' is not the next line of any context; next expected:$heads"
    fi
    pos[$matched]=$((pos[$matched] + 1))
    if [[ $l =~ ^\[orik\]\ proc:\ spawn\ user\ pid=([0-9]+)\  ]]; then
        started[tid${BASH_REMATCH[1]}]=1
        live[${BASH_REMATCH[1]}]=1
    elif [[ $l =~ ^\[orik\]\ sched:\ task\ tid=([0-9]+)\ exited ]]; then
        unset "live[${BASH_REMATCH[1]}]"
    fi
done
[ "$seen_smp" -eq 1 ] || fail "no '[orik] smp:' line"
for c in "${contexts[@]}"; do
    [ "${pos[$c]}" -eq "${count[$c]}" ] || fail "$c never printed: ${text[$c:${pos[$c]}]}"
done
