/* The console operating-system interface the demo is written against. The
 * functions are not part of the cartridge's own code: each is a stub
 * (os_imports.S) that the game module routes to a host service. */
#ifndef VORN_DEMO_OS_H
#define VORN_DEMO_OS_H

/* The records below rely on these widths: char 8 bits, short 16, int 32 and long long 64. */
typedef unsigned char u8;
typedef signed char s8;
typedef unsigned short u16;
typedef short s16;
typedef unsigned int u32;
typedef int s32;
typedef unsigned long long u64;

typedef u32 OSMesg;
typedef s32 OSPri;

/* Records in guest memory; the host reads only some of their words. */
typedef struct OSThread {
    /* The 108 words make 432 bytes, a multiple of 8, so the alignment adds no padding at the end. */
    u32 words[108];
} __attribute__((aligned(8))) OSThread;

/* Pending messages form a ring that starts at first. With capacity 8, first 6 and valid_count 3
   they fill slots 6, 7 and 0, and the next send uses slot 1. */
typedef struct OSMesgQueue {
    u32 receive_waiters;
    u32 send_waiters;
    s32 valid_count;
    s32 first;
    s32 capacity;
    OSMesg* messages;
} OSMesgQueue;

typedef struct OSTimer {
    u32 words[8];
} __attribute__((aligned(8))) OSTimer;

/* The record, its buffer and its reply queue must stay in place until the completion message
   arrives, because the transfer runs after the starting call returns. */
typedef struct OSIoMesg {
    u32 header;
    OSMesgQueue* reply;
    void* dram;
    u32 device;
    u32 size;
    u32 reserved[3];
} OSIoMesg;

/* The six bytes from type to domain end at offset 10, so the two pad bytes put base on the word
   boundary at 12. */
typedef struct OSPiHandle {
    u32 next;
    u8 type;
    u8 latency;
    u8 page_size;
    u8 release;
    u8 pulse;
    u8 domain;
    u8 pad[2];
    u32 base;
    u32 reserved[5];
} OSPiHandle;

typedef struct OSTask {
    u32 type;
    u32 flags;
    void* ucode_boot;
    u32 ucode_boot_size;
    void* ucode;
    u32 ucode_size;
    void* ucode_data;
    u32 ucode_data_size;
    void* dram_stack;
    u32 dram_stack_size;
    void* output_buffer;
    u32 output_buffer_size;
    void* data;
    u32 data_size;
    void* yield_data;
    u32 yield_data_size;
} OSTask;

typedef struct OSViMode {
    u32 words[20];
} OSViMode;

typedef struct OSContStatus {
    u16 type;
    u8 status;
    u8 error;
} OSContStatus;

typedef struct OSContPad {
    u16 buttons;
    s8 stick_x;
    s8 stick_y;
    u8 error;
    u8 unused;
} OSContPad;

/* With NOBLOCK a send to a full queue or a receive from an empty one returns -1 at once; with
   BLOCK the calling thread waits. */
#define OS_MESG_NOBLOCK 0
#define OS_MESG_BLOCK 1
#define OS_READ 0
#define OS_WRITE 1
#define OS_EVENT_SP 4
#define OS_EVENT_SI 5
#define OS_EVENT_PI 8
#define OS_EVENT_DP 9
#define OS_TASK_GRAPHICS 1

/* Each button is one bit, so held buttons add up: up and right together give 0x0900. Test with a
   mask, not for equality. */
#define CONT_RIGHT 0x0100
#define CONT_LEFT 0x0200
#define CONT_DOWN 0x0400
#define CONT_UP 0x0800
#define CONT_START 0x1000

/* The stack grows downwards, so stack_top is the address just past the stack array. The thread
   does not run until osStartThread. */
void osCreateThread(OSThread* thread, s32 id, void (*entry)(void*), void* arg, void* stack_top, OSPri priority);
void osStartThread(OSThread* thread);
void osSetThreadPri(OSThread* thread, OSPri priority);
OSPri osGetThreadPri(OSThread* thread);
void osIdleLoop(void) __attribute__((noreturn));
void osCreateMesgQueue(OSMesgQueue* queue, OSMesg* messages, s32 capacity);
s32 osSendMesg(OSMesgQueue* queue, OSMesg message, s32 flag);
s32 osRecvMesg(OSMesgQueue* queue, OSMesg* message, s32 flag);
void osSetEventMesg(u32 event, OSMesgQueue* queue, OSMesg message);
void osViSetMode(OSViMode* mode);
void osViSetEvent(OSMesgQueue* queue, OSMesg message, u32 retrace_count);
void osViSwapBuffer(void* framebuffer);
void osViBlack(u8 black);
u32 osGetCount(void);
u64 osGetTime(void);
s32 osSetTimer(OSTimer* timer, u64 countdown, u64 interval, OSMesgQueue* queue, OSMesg message);
OSPiHandle* osCartRomInit(void);
s32 osPiStartDma(OSIoMesg* request, s32 priority, s32 direction, u32 device, void* dram, u32 size,
                 OSMesgQueue* reply);
s32 osEPiStartDma(OSPiHandle* handle, OSIoMesg* request, s32 direction);
s32 osEPiWriteIo(OSPiHandle* handle, u32 device, u32 value);
s32 osEPiReadIo(OSPiHandle* handle, u32 device, u32* value);
s32 osContInit(OSMesgQueue* queue, u8* present, OSContStatus* status);
/* Starts the read; wait for its message on the queue before osContGetReadData copies out the pads. */
s32 osContStartReadData(OSMesgQueue* queue);
void osContGetReadData(OSContPad* pads);
s32 osAiSetFrequency(u32 frequency);
s32 osAiSetNextBuffer(void* buffer, u32 size);
u32 osAiGetStatus(void);
#define AI_STATUS_FIFO_FULL 0x80000000
void osSpTaskStart(OSTask* task);
u32 osVirtualToPhysical(void* address);

#endif
