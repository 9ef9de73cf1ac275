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
