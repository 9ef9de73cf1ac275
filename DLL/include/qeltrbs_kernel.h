/* The control interface of the cards' kernel driver, "\\.\QELTRBS" followed
 * by the device number: control codes and request records. Shared by the
 * driver library and the kernel driver. Buffers are little-endian; one
 * buffer serves as in and out where both are given; status fields go in as 0
 * and a non-zero status read back is the driver's own failure code. */
#ifndef QELTRBS_KERNEL_H_
#define QELTRBS_KERNEL_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QEL_KERNEL_DEVICE_PREFIX "\\\\.\\QELTRBS"
#define QEL_KERNEL_DEVICE_TYPE 0x9C40u

/* Port requests: in the 32-bit offset (and the value for writes). */
#define IOCTL_QEL_READ_BYTE 0x9C406400u  /* in u32 offset (4); out u8 (1) */
#define IOCTL_QEL_READ_WORD 0x9C406404u  /* in u32 offset (4); out u16 (2) */
#define IOCTL_QEL_WRITE_BYTE 0x9C40A440u /* in u32 offset, u8 value (5) */
#define IOCTL_QEL_WRITE_WORD 0x9C40A444u /* in u32 offset, u16 value (6) */

/* Acquisition requests. */
#define IOCTL_QEL_ACQ_STATE 0x9C4024E0u     /* u16 in/out: out non-zero = busy */
#define IOCTL_QEL_INT_START 0x9C40244Cu     /* QelIntStartRecord */
#define IOCTL_QEL_DMA_START 0x9C402450u     /* QelDmaStartRecord, overlapped */
#define IOCTL_QEL_ACQ_CHECK 0x9C402480u     /* QelAcqStatusRecord */
#define IOCTL_QEL_TRANSFER 0x9C402466u      /* QelTransferRecord in; record or samples out */
#define IOCTL_QEL_DMA_ALLOCATE 0x9C4024A0u  /* QelDmaBufferRecord */
#define IOCTL_QEL_ACQ_STOP 0x9C402488u      /* no buffers */
#define IOCTL_QEL_ACQ_TERMINATE 0x9C40250Cu /* no buffers */
#define IOCTL_QEL_CLEAR_OVERRUN 0x9C402460u /* no buffers */
#define IOCTL_QEL_DMA_FREE 0x9C4024A4u      /* no buffers */
#define IOCTL_QEL_ENABLE_EVENTS 0x9C4024C4u /* no buffers; creates the named events */

/* What the kernel driver defines for its acquisition requests.
 *
 * Interrupt acquisition: the start request checks its record, programs the
 * pacer from the two divisors and sets the card's control register (interrupt
 * level from the device's "Interrupt" setting, 2 to 7); the acquisition runs
 * from the read that follows, which must ask for exactly count x 2 bytes and
 * completes when the acquisition ends: by itself (one-shot: success, count x 2
 * bytes) or by a stop, terminate or handle close (ERROR_OPERATION_ABORTED,
 * the bytes stored so far). A read without a pending start fails with
 * ERROR_NOT_READY.
 *
 * DMA acquisition: the DMA channel is the device's "DMA" setting (1 or 3),
 * the interrupt level as above. AllocateDMABuffer's mode word: bit 0 set makes
 * the acquisition cyclic (the buffer is refilled pass after pass until stopped),
 * other bits are reserved and must be 0; the requested size is in samples,
 * 1 to 32768 (one pass of the 8-bit DMA controller moves at most 64 KB).
 * Results: first = the buffer's capacity in samples, second = its address in
 * the driver's memory (non-zero, for diagnostics). A DMA start needs an
 * allocated buffer holding at least the start's count. The start request,
 * issued overlapped, stays pending until the acquisition ends, like the read.
 *
 * Start option (both starts): 0 the card's pacer starts the conversions at
 * the rate of the divisors; 1 each rising edge of the card's external trigger
 * input starts one conversion (the divisors are loaded but not used).
 *
 * Acquisition check (QelAcqStatusRecord):
 *   value0 (S1)  0 no acquisition (none started, stopped, terminated);
 *                1 running (also between an interrupt start and its read);
 *                2 completed: a one-shot acquisition filled its buffer
 *   value1 (S2)  samples stored in the current pass, 0 to count
 *   value2 (S3)  0 no half of the buffer ready yet; 1 the first half is
 *                ready; 2 the whole buffer (the second half) is ready
 *   value3 (S4)  1 when a cyclic DMA pass was overwritten before it was
 *                copied, since the start or the last clear-overrun; else 0
 *
 * Statuses: the status field of a record, 0 on success. */
#define QEL_STATUS_BUSY 201            /* an acquisition is running on the device */
#define QEL_STATUS_NOT_SUPPORTED 202   /* the board has no analog input */
#define QEL_STATUS_BAD_PARAMETER 203   /* count, trigger count, channel or divisor */
#define QEL_STATUS_BAD_START_OPTION 204
#define QEL_STATUS_BAD_RESOURCE 205    /* "Interrupt" not 2-7, or "DMA" not 1 or 3 */
#define QEL_STATUS_NO_DMA_BUFFER 206   /* DMA start without an allocated buffer */
#define QEL_STATUS_BUFFER_TOO_SMALL 207 /* DMA start count above the buffer's capacity */
#define QEL_STATUS_NO_MEMORY 208       /* the DMA buffer could not be allocated */
#define QEL_STATUS_BAD_WINDOW 209      /* transfer window outside the acquisition */
#define QEL_STATUS_NO_ACQUISITION 210  /* transfer before any start */
#define QEL_STATUS_START_FAILED 211    /* the interrupt line or DMA channel is taken */

/* AllocateDMABuffer's mode word. */
#define QEL_DMA_MODE_CYCLIC 1u
#define QEL_DMA_MAX_SAMPLES 32768u

/* Start options. */
#define QEL_START_PACER 0u
#define QEL_START_EXTERNAL_TRIGGER 1u

/* Event names: the prefix followed by the device number in decimal. */
#define QEL_EVT_INTERRUPT_PREFIX "QEL_EVT_INTERRUPT"
#define QEL_EVT_BUFCHANGE_PREFIX "QEL_EVT_BUFCHANGE"
#define QEL_EVT_TERMINATED_PREFIX "QEL_EVT_TERMINATED"
#define QEL_EVT_OVERRUN_PREFIX "QEL_EVT_OVERRUN"

/* Event kinds, as bits of an event type mask. */
#define QEL_EVENT_INTERRUPT 1u
#define QEL_EVENT_BUFCHANGE 2u
#define QEL_EVENT_TERMINATED 4u
#define QEL_EVENT_OVERRUN 8u

typedef struct {
  uint16_t events_enabled;   /* +0 */
  uint16_t event_mask;       /* +2 */
  uint16_t event_count;      /* +4 */
  uint16_t trigger_count;    /* +6 interrupt trigger count: 1 or 512 */
  uint32_t sample_count;     /* +8 */
  uint16_t start_option;     /* +12 */
  uint16_t cyclic;           /* +14 */
  uint16_t counter2_divisor; /* +16 */
  uint16_t counter1_divisor; /* +18 */
  uint32_t status;           /* +20 */
  uint16_t start_channel;    /* +24 */
  uint16_t last_channel;     /* +26 */
  uint32_t channel_config;   /* +28 */
} QelIntStartRecord;

typedef struct {
  uint16_t events_enabled;   /* +0 */
  uint16_t event_mask;       /* +2 */
  uint16_t event_count;      /* +4 */
  uint16_t trigger_count;    /* +6 */
  uint32_t sample_count;     /* +8 */
  uint16_t start_option;     /* +12 */
  uint16_t counter2_divisor; /* +14 */
  uint16_t counter1_divisor; /* +16 */
  uint16_t unused;           /* +18 */
  uint32_t status;           /* +20 */
} QelDmaStartRecord;

typedef struct {
  uint16_t value0; /* +0 */
  uint16_t unused; /* +2 */
  uint32_t value1; /* +4 */
  uint16_t value2; /* +8 */
  uint16_t value3; /* +10 */
  uint32_t status; /* +12 */
} QelAcqStatusRecord;

typedef struct {
  uint16_t zero;        /* +0 */
  uint16_t unused;      /* +2 */
  uint32_t first_index; /* +4 */
  uint32_t last_index;  /* +8 */
  uint32_t status;      /* +12 */
} QelTransferRecord;

typedef struct {
  uint16_t mode;    /* +0 */
  uint16_t unused;  /* +2 */
  uint32_t size;    /* +4 requested size */
  uint32_t result1; /* +8 */
  uint32_t result2; /* +12 */
  uint32_t status;  /* +16 */
} QelDmaBufferRecord;

#ifdef __cplusplus
static_assert(sizeof(QelIntStartRecord) == 32, "IntStartRecord is 32 bytes");
static_assert(sizeof(QelDmaStartRecord) == 24, "DmaStartRecord is 24 bytes");
static_assert(sizeof(QelAcqStatusRecord) == 16, "AcqStatusRecord is 16 bytes");
static_assert(sizeof(QelTransferRecord) == 16, "TransferRecord is 16 bytes");
static_assert(sizeof(QelDmaBufferRecord) == 20, "DmaBufferRecord is 20 bytes");
}
#endif

#endif /* QELTRBS_KERNEL_H_ */
