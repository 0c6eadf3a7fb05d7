#!/bin/sh
# Times the recompiler's test kernels under qemu-mips on the inputs
# bench_recompiled uses, as ns per call (compare with BM_Recompiled).
# Each kernel runs in a static MIPS program twice, once with the calls and
# once without; the difference leaves out qemu's start-up. The inputs and the
# kernel's address come from volatile variables and every result is summed,
# so the compiler can neither fold nor inline the calls.
# Usage: bench/recompiled_qemu.sh [repetitions]
set -eu
reps=${1:-200}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Best of three wall-clock times of one program run, in ns.
time_run() {
    best=0
    for _ in 1 2 3; do
        start=$(date +%s%N)
        qemu-mips "$1"
        end=$(date +%s%N)
        t=$((end - start))
        if [ "$best" -eq 0 ] || [ "$t" -lt "$best" ]; then best=$t; fi
    done
    echo "$best"
}

build() {  # name a b calls output
    {
        cat "$root/Vrc/tests/data/kernels.c"
        cat <<C
int (*volatile kernel)(int, int) = $1;
volatile int input_a = $2, input_b = $3, calls = $4;
volatile int sink;
void __start(void) {
    int sum = 0;
    for (int i = 0; i < calls; ++i) sum += kernel(input_a, input_b);
    sink = sum;
    register long v0 __asm__("\$2") = 4001;
    register long a0 __asm__("\$4") = 0;
    __asm__ volatile("syscall" : "+r"(v0) : "r"(a0));
    for (;;) {}
}
C
    } > "$work/$5.c"
    mips-linux-gnu-gcc -O2 -march=vr4300 -mabi=32 -mno-abicalls -fno-pic -G0 -mno-check-zero-division \
        -ffreestanding -nostdlib -fno-builtin -static -w -Wl,-e,__start -o "$work/$5" "$work/$5.c"
}

time_kernel() {  # name a b calls
    build "$1" "$2" "$3" "$4" "$1"
    build "$1" "$2" "$3" 0 "$1_empty"
    with=$(time_run "$work/$1")
    without=$(time_run "$work/$1_empty")
    echo "$1: $(( (with - without) / $4 )) ns per call under qemu-mips ($4 calls, start-up excluded)"
}

time_kernel fib 24 0 "$reps"
time_kernel memory_loop 7 64 $((reps * 1000))
time_kernel arith 123456 -789 $((reps * 10000))
time_kernel wide 2147483647 77 $((reps * 10000))
time_kernel floats 1000 -789 $((reps * 10000))
time_kernel dispatch 3 77 $((reps * 10000))
time_kernel unaligned 100000 -3 $((reps * 1000))
