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
 * allocated buffer holding at least the start's count; one pass moves exactly
 * the start's count (a smaller count uses the start of the buffer). The start
 * request, issued overlapped, stays pending until the acquisition ends, like
 * the read.
 *
 * Start option (both starts): 0 the card's pacer starts the conversions at
 * the rate of the divisors; 1 each rising edge of the card's external trigger
 * input starts one conversion (the divisors are loaded but not used).
 *
 * Halves. The buffer of count samples has two halves: the first, indices
 * [0, count / 2), and the second, [count / 2, count) (count / 2 rounded
 * down). A cyclic acquisition fills them in turn, pass after pass, in every
 * mode. Samples are numbered from the start of the acquisition: sample s sits
 * at index s mod count. A half is
 *   complete  when all its samples are stored. The kernel driver learns it
 *             from the card's interrupt (one conversion, or one FIFO block of
 *             512: the first block that ends at or past the half point
 *             completes the first half) or, in DMA mode, by reading the DMA
 *             controller's remaining count on a timer armed for when the half
 *             point should be reached (the controller interrupts only at the
 *             end of the buffer): within a few conversions of the half point
 *             when paced by the pacer, within 2 ms when paced by the trigger
 *             input. The buffer-change event is set for every half that
 *             becomes complete.
 *   taken     when a transfer whose window reaches the half's last sample is
 *             made while the buffer holds that half complete (copy a half in
 *             pieces in order, the last piece last).
 *   lost      when the card stores a sample of a later pass over it before it
 *             was taken. The overrun event is set, and S4 counts it, when the
 *             kernel driver notices: at the next half point, check or
 *             transfer (DMA mode: also at the timer).
 * A one-shot acquisition never loses a half. While the card refills a lost
 * half, a transfer window that reaches into what is left of it (indices from
 * the card's position to the end of that half) is refused with
 * QEL_STATUS_OVERWRITTEN: those samples are neither the lost half nor its
 * successor. Any other window is copied as the buffer holds it.
 *
 * Acquisition check (QelAcqStatusRecord):
 *   value0 (S1)  0 no acquisition (none started, stopped, terminated);
 *                1 running (also between an interrupt start and its read);
 *                2 completed: a one-shot acquisition filled its buffer
 *   value1 (S2)  samples stored since the start, modulo 2^32 (one-shot: 0 to
 *                count; cyclic: it goes on counting over the passes; the
 *                card's position in the buffer is S2 mod count). After a stop
 *                or terminate: as the acquisition left it.
 *   value2 (S3)  the half that became complete last: 0 none yet; 1 the first
 *                half; 2 the second half (a one-shot acquisition that ended: 2)
 *   value3 (S4)  halves lost since the start or the last clear-overrun,
 *                modulo 65536; 0 when nothing was lost
 * Clear-overrun sets S4 back to 0 and resets the overrun event.
 *
 * Reading a cyclic acquisition without losing or repeating a sample: keep
 * the number of the next sample wanted, n (0 at the start). On each
 * buffer-change event (or on a timer), check; with W = S2 (widened over its
 * wrap by adding the difference to the previous S2), the half holding sample
 * n starts at n and is complete when W >= n + its length; it is still whole
 * while W <= n + count. Transfer each complete, whole half in order and add
 * its length to n. A half that is no longer whole (or whose transfer is
 * refused with QEL_STATUS_OVERWRITTEN) is lost: add its length to n without
 * data; S4 counts it as well. S2 after a stop or terminate also bounds the
 * last, partial half: indices from n mod count to (S2 - 1) mod count.
 *
 * Statuses: the status field of a record, 0 on success. A DMA transfer, whose
 * output is the samples, fails instead with the system error
 * QEL_KERNEL_ERROR(status). */
#define QEL_STATUS_BUSY 201          /* an acquisition is running on the device */
#define QEL_STATUS_NOT_SUPPORTED 202 /* the board has no analog input */
#define QEL_STATUS_BAD_PARAMETER 203 /* count, trigger count, channel or divisor */
#define QEL_STATUS_BAD_START_OPTION 204
#define QEL_STATUS_BAD_RESOURCE 205     /* "Interrupt" not 2-7, or "DMA" not 1 or 3 */
#define QEL_STATUS_NO_DMA_BUFFER 206    /* DMA start without an allocated buffer */
#define QEL_STATUS_BUFFER_TOO_SMALL 207 /* DMA start count above the buffer's capacity */
#define QEL_STATUS_NO_MEMORY 208        /* the DMA buffer could not be allocated */
#define QEL_STATUS_BAD_WINDOW 209       /* transfer window outside the acquisition */
#define QEL_STATUS_NO_ACQUISITION 210   /* transfer before any start */
#define QEL_STATUS_START_FAILED 211     /* the interrupt line or DMA channel is taken */
#define QEL_STATUS_OVERWRITTEN 212      /* transfer window into the remains of a lost half */

/* The system error of a request that fails with a status of the kernel
 * driver's own (the application-defined range of system errors). */
#define QEL_KERNEL_ERROR(status) (0x20000000u | (status))
#define QEL_KERNEL_ERROR_BIT 0x20000000u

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
