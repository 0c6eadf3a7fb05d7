/* Small kernels run both natively and recompiled from MIPS; every one takes
 * and returns 32-bit integers so the two results compare directly. */
typedef unsigned int u32;
typedef long long s64;
typedef unsigned long long u64;

int table[64];
unsigned char bytes[67];

int arith(int a, int b) {
    int x = a * 3 - b;
    x ^= (a << 5) | ((u32)b >> 3);
    x += (a >> 2) * (b | 1);
    if (b != 0) x += a / b + a % b;
    /* Setting the lowest bit keeps the divisor nonzero, so b = 0 divides by 1 and needs no guard,
       unlike the signed division above. */
    return x + (int)((u32)a / ((u32)b | 1u));
}

int wide(int a, int b) {
    s64 x = (s64)a * 1000003 + b;
    u64 y = (u64)x * 0x9E3779B97F4A7C15ull;
    y ^= y >> 29;
    s64 z = x - (s64)(y & 0xFFFF) * b + (s64)(y >> 50);
    /* The xor folds the upper half of z into the lower, so an error in either half can show in the
       result. The other term has at most 24 bits and fits an int. */
    return (int)(z ^ (z >> 32)) + (int)(y >> 40);
}

/* For a = 10 and b = 3, f is 6 and d is 10.25; f is smaller, so d becomes 16.25 and the result is
   65 + 0. */
int floats(int a, int b) {
    float f = (float)a * 0.5f + (float)b / 3.0f;
    double d = (double)a * 1.25 - (double)b * 0.75;
    if (f < d) d += f;
    else d -= f * 2.0f;
    return (int)(d * 4.0) + (int)(f > 10.0f);
}

/* The dense range 0 to 7 suits a jump table; a negative op or one above 7 must reach the default
   and give -1. */
int dispatch(int op, int v) {
    switch (op) {
        case 0: return v + 7;
        case 1: return v * 3;
        case 2: return v - 100;
        case 3: return v ^ 0x5A5A;
        case 4: return v << 3;
        case 5: return v >> 2;
        case 6: return ~v;
        case 7: return v & 0xFF;
        default: return -1;
    }
}

int fib(int n) {
    return n < 2 ? n : fib(n - 1) + fib(n - 2);
}

int memory_loop(int seed, int n) {
    for (int i = 0; i < 64; ++i) table[i] = seed * i + (i ^ n);
    int sum = 0;
    /* As 7 is odd, (i * 7) & 63 visits each slot once in 64 rounds; i = 10 reads slot 6. The loop
       is skipped when n is zero or negative. */
    for (int i = 0; i < n && i < 64; ++i) sum += table[(i * 7) & 63] - table[i];
    for (int i = 0; i < 67; ++i) bytes[i] = (unsigned char)(seed + i * n);
    /* Reading the bytes as signed tests sign extension: a stored 200 counts as -56. */
    for (int i = 0; i < 67; ++i) sum += (signed char)bytes[i];
    return sum;
}

/* Without padding the members start at bytes 0, 1, 5 and 7 and an item takes 15 bytes, so the
   array elements begin at differing alignments. */
struct __attribute__((packed)) Packed {
    char tag;
    int value;
    short half;
    long long wide;
};
struct Packed packed_items[4];

int unaligned(int a, int b) {
    for (int i = 0; i < 4; ++i) {
        packed_items[i].tag = (char)i;
        packed_items[i].value = a * (i + 1) - b;
        packed_items[i].half = (short)(b + i);
        packed_items[i].wide = (long long)a * b * (i + 3);
    }
    int sum = 0;
    for (int i = 0; i < 4; ++i) sum += packed_items[i].value + packed_items[i].half + (int)(packed_items[i].wide >> 7);
    return sum;
}

/* Filled by the test before each call: input read through unaligned words. */
unsigned char input_bytes[64];

int parse_input(int offset, int count) {
    struct __attribute__((packed)) Word { int v; };
    unsigned int acc = 0;
    /* The bound keeps the last byte of each word inside the buffer: with offset 0, i = 12 reads
       bytes 60 to 63 and i = 13 stops. The offset must not be negative. */
    for (int i = 0; i < count && offset + i * 5 + 4 <= 64; ++i) {
        /* Packed removes the alignment requirement of the int, so the compiler must emit a load
           that works at any address. Steps of 5 bytes change the alignment each round. */
        const struct Word* p = (const struct Word*)(input_bytes + offset + i * 5);
        acc = acc * 31u + (unsigned int)p->v;
        acc ^= input_bytes[(offset + i) & 63];
    }
    /* acc is unsigned, so it is zero-extended before the signed 64-bit multiplication. */
    s64 wide = (s64)acc * count;
    return (int)(wide >> 3) ^ (int)acc;
}
