/*
 * Declares the overlay's entry function, which takes and returns one word.
 */
#ifndef VORN_DEMO_OVERLAY_H
#define VORN_DEMO_OVERLAY_H
unsigned int overlay_entry(unsigned int argument);
#endif
