/* What a generic host learns about a TRB card without knowing it: the feature
 * descriptor that DeviceGetFeatures copies out (function code 2), and the
 * records of the two numbered analog output properties (DriverProc codes 108
 * and 109).
 *
 * Every record here is plain little-endian data without pointers, so its size
 * and field offsets are the same on 32-bit and 64-bit builds; they are the
 * binary interface and are checked below.
 */
#ifndef QELTRBS_FEATURES_H_
#define QELTRBS_FEATURES_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One input range of an analog input card, as AIConfig and the acquisition
 * starts select it by gain code. 28 bytes. */
typedef struct {
  uint32_t gain_code;
  float high;     /* volts */
  float low;      /* volts */
  char label[16]; /* zero-terminated, e.g. "+/-10V" */
} RangeEntry;

#define QEL_MAX_RANGE_ENTRIES 16

/* The feature descriptor of a board, 520 bytes. */
typedef struct {
  char version[8];                          /* "Ver 2.0", zero-terminated */
  char library_name[16];                    /* file name of the driver library */
  uint32_t board_id;                        /* 24 */
  uint16_t ad_differential;                 /* 28: differential A/D channels */
  uint16_t ad_single_ended;                 /* 30: single-ended A/D channels */
  uint16_t ao_channels;                     /* 32 */
  uint16_t di_lines;                        /* 34: digital input lines */
  uint16_t do_lines;                        /* 36: digital output lines */
  uint16_t programmable_ports;              /* 38: 1 when port directions are programmable */
  uint16_t counters;                        /* 40: counter channels */
  uint16_t reserved1;                       /* 42: 0 */
  uint16_t ad_bits;                         /* 44: A/D resolution */
  uint16_t ad_sample_bytes;                 /* 46 */
  uint16_t da_bits;                         /* 48: D/A resolution */
  uint16_t da_sample_bytes;                 /* 50 */
  uint32_t range_count;                     /* 52: valid entries of `ranges` */
  RangeEntry ranges[QEL_MAX_RANGE_ENTRIES]; /* 56: valid entries first, the rest zero */
  uint8_t capabilities[4];                  /* 504 */
  uint8_t reserved2[12];                    /* 508: 0 */
} DeviceFeatures;

/* Property identifiers (analog output cards only: TRB-610 and TRB-623). */
#define QEL_PROPERTY_AO_RANGES 0x2000u        /* the card's list of AoRangeEntry */
#define QEL_PROPERTY_AO_CHANNEL_RANGE 0x2004u /* one AoChannelRangeRecord */

/* One entry of the output-range list of property 0x2000. 16 bytes. */
typedef struct {
  uint32_t entry_count; /* entries in the card's list: 6 on the TRB-610, 2 on the TRB-623 */
  uint32_t is_current;  /* 1: milliamperes, 0: volts */
  float high;
  float low;
} AoRangeEntry;

/* Property 0x2004: the range of one output channel. 16 bytes. */
typedef struct {
  uint16_t range_count; /* out: 6 on the TRB-610, 2 on the TRB-623 */
  uint16_t reference;   /* reference mode: 0 internal, non-zero external */
  uint16_t is_current;  /* 1: current range (mA), 0: voltage range (V) */
  uint16_t channel;     /* in */
  float high;
  float low;
} AoChannelRangeRecord;

#ifdef __cplusplus
}  // extern "C"
#define QEL_FEATURES_ASSERT(cond, msg) static_assert(cond, msg)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define QEL_FEATURES_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#ifdef QEL_FEATURES_ASSERT
QEL_FEATURES_ASSERT(sizeof(RangeEntry) == 28, "RangeEntry is 28 bytes");
QEL_FEATURES_ASSERT(offsetof(RangeEntry, label) == 12, "RangeEntry label at 12");
QEL_FEATURES_ASSERT(sizeof(DeviceFeatures) == 520, "DeviceFeatures is 520 bytes");
QEL_FEATURES_ASSERT(offsetof(DeviceFeatures, board_id) == 24, "board ID at 24");
QEL_FEATURES_ASSERT(offsetof(DeviceFeatures, ad_differential) == 28, "channels at 28");
QEL_FEATURES_ASSERT(offsetof(DeviceFeatures, counters) == 40, "counters at 40");
QEL_FEATURES_ASSERT(offsetof(DeviceFeatures, da_sample_bytes) == 50, "D/A bytes at 50");
QEL_FEATURES_ASSERT(offsetof(DeviceFeatures, range_count) == 52, "range count at 52");
QEL_FEATURES_ASSERT(offsetof(DeviceFeatures, ranges) == 56, "ranges at 56");
QEL_FEATURES_ASSERT(offsetof(DeviceFeatures, capabilities) == 504, "capabilities at 504");
QEL_FEATURES_ASSERT(sizeof(AoRangeEntry) == 16, "AoRangeEntry is 16 bytes");
QEL_FEATURES_ASSERT(sizeof(AoChannelRangeRecord) == 16, "AoChannelRangeRecord is 16 bytes");
QEL_FEATURES_ASSERT(offsetof(AoChannelRangeRecord, channel) == 6, "channel at 6");
QEL_FEATURES_ASSERT(offsetof(AoChannelRangeRecord, high) == 8, "high at 8");
#undef QEL_FEATURES_ASSERT
#endif

#endif /* QELTRBS_FEATURES_H_ */
