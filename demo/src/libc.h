/*
 * Declares byte-wise fill and copy routines that return their destination.
 */
#ifndef VORN_DEMO_LIBC_H
#define VORN_DEMO_LIBC_H
void* memset(void* destination, int value, unsigned int size);
void* memcpy(void* destination, const void* source, unsigned int size);
#endif
