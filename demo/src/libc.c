/* The few C library functions the compiler may call on its own. */
#include "libc.h"

void* memset(void* destination, int value, unsigned int size) {
    unsigned char* out = destination;
    while (size-- > 0) *out++ = (unsigned char)value;
    return destination;
}

void* memcpy(void* destination, const void* source, unsigned int size) {
    unsigned char* out = destination;
    const unsigned char* in = source;
    while (size-- > 0) *out++ = *in++;
    return destination;
}
