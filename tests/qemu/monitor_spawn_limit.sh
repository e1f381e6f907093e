#!/usr/bin/env bash
# run repeated until the spawn limit: every task's kernel stack comes from the
# 256 KiB bootstrap heap, which frees nothing, so a boot makes at most 15 user
# tasks. The default start-up made four (initd and its three programs); the
# monitor's runs take the other eleven, the twelfth is refused with NoMemory
# (the error the spawn call reports too), and the monitor goes on answering.
source "$(dirname "$0")/lib.sh"

args=()
for i in $(seq 1 12); do
    args+=(--type 'run hello\n')
done
boot limit "${args[@]}" --type 'mem\n' --type 'echo still here\n' --type 'uptime\n' \
    --until 'since the timer started' --timeout 240
expect_absent 'PANIC|EXCEPTION'
runs=() refused=0
for l in "${LINES[@]}"; do
    if [[ $l =~ ^run:\ hello\ is\ tid\ [0-9]+$ ]]; then
        [ "$refused" -eq 0 ] || fail "a spawn succeeded after the refusal: $l"
        runs+=("$l")
    elif [ "$l" = 'run: hello: NoMemory' ]; then
        refused=$((refused + 1))
    fi
done
[ ${#runs[@]} -eq 11 ] || fail "${#runs[@]} runs succeeded, not 11"
# The programs run meanwhile: each spawn keeps interrupts off for longer than
# a tick, so the idle task's quantum runs out within the first few.
expect_in_order 'run hello' 'hello from a static Vorn program' "$(book_line TASK_EXITED '[0-9]+' '0')"
[ "$refused" -eq 1 ] || fail "$refused refusals, not 1"
expect_in_order 'run: hello: NoMemory' 'bootstrap heap: 262144 of 262144 bytes used, 0 left' \
    'task stacks left: 0 \(one per spawn, never given back\)' 'still here' \
    '[0-9]+ ticks, [0-9]+\.[0-9]{2} s since the timer started'
