#!/usr/bin/env bash
# The boot programs run on whatever processor state the firmware leaves, and
# firmware may start an application with CR4.OSFXSR clear: then any SSE
# instruction raises #UD. Usage: no_vector_insns.sh PE...; fails when the
# disassembly of a PE's code holds an SSE, AVX, MMX or x87 instruction.
set -euo pipefail

if command -v llvm-objdump-14 >/dev/null; then
    OBJDUMP=llvm-objdump-14
else
    OBJDUMP=objdump
fi

# vector_lines: the instruction lines of a disassembly on stdin that use a
# vector, MMX or x87 register (xmm, ymm, zmm, mm0-7, st, AVX-512 masks) or
# are one of the instructions that use their state without naming one:
# every x87 mnemonic begins with "f" (no integer one does), and emms,
# ldmxcsr/stmxcsr, vzeroupper/vzeroall, xsave/xrstor and (f)wait.
vector_lines() {
    awk -F'\t' '
        # An instruction line: "  ADDR:" then tab-separated mnemonic and operands.
        $1 !~ /^ *[0-9a-f]+:/ { next }
        {
            insn = ""
            for (i = 2; i <= NF; i++) insn = insn " " $i
            n = split(insn, word, /[ \t]+/)
            # The mnemonic: the first word that is no prefix.
            m = ""
            for (i = 1; i <= n; i++) {
                if (word[i] == "" || word[i] ~ /^(rep|repe|repz|repne|repnz|lock|data16|rex|rex\.[a-z]+)$/)
                    continue
                m = word[i]
                break
            }
            if (insn ~ /%([xyz]mm[0-9]+|mm[0-7]|st(\([0-7]\))?|k[0-7])([^0-9a-z]|$)/ ||
                m ~ /^f/ ||
                m ~ /^(emms|ldmxcsr|stmxcsr|vldmxcsr|vstmxcsr|vzeroupper|vzeroall|wait|xsave[a-z0-9]*|xrstor[a-z0-9]*)$/)
                print
        }'
}

# The pattern itself, on lines as the disassembler writes them: each of the
# first group must be caught, none of the second.
caught=$(vector_lines <<'SAMPLE'
   140001000:     	movups	24(%rdx,%rbx,8), %xmm0
   140001004:     	vmovdqu	%ymm1, (%rax)
   140001008:     	vpxord	%zmm2, %zmm2, %zmm2
   14000100c:     	movq	%mm0, %rax
   140001010:     	fldt	8(%rsp)
   140001014:     	fstp	%st(1)
   140001018:     	fildll	(%rax)
   14000101c:     	fnstcw	(%rsp)
   140001020:     	fxsave64	(%rcx)
   140001024:     	ldmxcsr	(%rsp)
   140001028:     	emms
   14000102c:     	vzeroupper
   140001030:     	kmovw	%k1, %eax
   140001034:     	wait
SAMPLE
)
[ "$(printf '%s\n' "$caught" | grep -c .)" = 14 ] ||
    { echo "FAIL: the pattern misses vector instructions:"; printf '%s\n' "$caught"; exit 1; }
false_alarms=$(vector_lines <<'SAMPLE'
   140001000:     	movq	%rcx, %rax
   140001004:     	rep		movsb	(%rsi), %es:(%rdi)
   140001008:     	stosq	%rax, %es:(%rdi)
   14000100c:     	movsbl	%sil, %esi
   140001010:     	cmpxchgq	%rcx, (%rdx)
   140001014:     	btsq	%rax, %rcx
   140001018:     	xorl	%esp, %esp
   14000101c:     	movq	%rsp, %r15
   140001020:     	sti
   140001024:     	lock		incq	(%rax)
   140001028:     	pause
   14000102c:     	movq	%r11, (%rsp)
   140001030:     	wrmsr
Disassembly of section .text:
SAMPLE
)
[ -z "$false_alarms" ] || { echo "FAIL: the pattern flags ordinary instructions:"; echo "$false_alarms"; exit 1; }

status=0
for pe in "$@"; do
    [ -f "$pe" ] || { echo "FAIL: no $pe"; exit 1; }
    dis=$("$OBJDUMP" -d --no-show-raw-insn "$pe")
    count=$(printf '%s\n' "$dis" | grep -cE '^ *[0-9a-f]+:' || true)
    [ "$count" -gt 100 ] || { echo "FAIL: $pe: only $count instructions disassembled"; exit 1; }
    found=$(printf '%s\n' "$dis" | vector_lines)
    if [ -n "$found" ]; then
        echo "FAIL: $(basename "$pe"): $(printf '%s\n' "$found" | wc -l) vector or x87 instructions, first:"
        printf '%s\n' "$found" | head -10
        status=1
    else
        echo "$(basename "$pe"): $count instructions, general-purpose registers only"
    fi
done
exit $status
