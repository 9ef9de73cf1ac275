/* The records of the library's settings interface (qeltrbs.h): a device's
 * stored configuration as configuration tools read and write it by device
 * number, and the catalogue rows that say what each card and expansion
 * board accepts.
 *
 * QelDeviceSettings is the configuration record itself, field for field in
 * the order the registry holds it; its size and offsets are the same on
 * 32-bit and 64-bit builds and are checked below.
 */
#ifndef QELTRBS_SETTINGS_H_
#define QELTRBS_SETTINGS_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One expansion board on an A/D channel ("Daughter N"). 16 bytes. */
typedef struct {
  uint32_t board_type;    /* 0 none; 256-261, see QelExpansionBoard */
  uint16_t channel_count; /* inputs of the board (set by the writer for most types) */
  uint16_t unused1;
  float gain;           /* the board's amplification: one of its gains */
  uint16_t board_count; /* cascaded KSB-540 boards */
  uint16_t unused2;
} QelExpansionEntry;

/* One analog output's range ("AoSettings"). 20 bytes. A current loop holds
 * its range in the current fields with the voltage fields 0, a voltage range
 * the other way round. */
typedef struct {
  uint16_t reference; /* 0 internal reference, non-zero external */
  uint16_t unused;
  float voltage_high;
  float voltage_low;
  float current_high; /* mA */
  float current_low;  /* mA */
} QelOutputRange;

#define QEL_MAX_DIGITAL_PORTS 6
#define QEL_MAX_AD_CHANNELS 16
#define QEL_MAX_OUTPUTS 2
#define QEL_NO_CJC_CHANNEL 0xFFFFFFFFu

/* A device's configuration. 432 bytes. */
typedef struct {
  uint32_t allow_conflicts;                        /* "AllowConflicts" */
  uint32_t base_address;                           /* "BaseAddress" */
  uint32_t board_id;                               /* "BoardID" */
  uint16_t port_directions[QEL_MAX_DIGITAL_PORTS]; /* "DigPortCfg": 0 in, 1 out, 3/4 split */
  uint32_t interrupt;                              /* "Interrupt"; 0 none */
  uint32_t interrupt1;                             /* "Interrupt1" (TRB-640, port C1) */
  uint32_t dma;                                    /* "DMA" */
  uint32_t io_port_count;                          /* "IoPortCount" */
  char device_name[40];                            /* set by the writer */
  char driver_name[20];                            /* set by the writer */
  char kernel_key[10];                             /* set by the writer */
  uint32_t chan_config;                            /* 0: 16 single-ended, else 8 differential */
  uint32_t cjc_channel;  /* cold-junction A/D channel, or QEL_NO_CJC_CHANNEL */
  uint32_t timer_clock;  /* pacer clock, MHz: 1 or 10 */
  uint32_t reserved;     /* never stored */
  uint32_t num_exp_chan; /* set by the writer */
  QelExpansionEntry expansion[QEL_MAX_AD_CHANNELS]; /* one per A/D channel */
  QelOutputRange outputs[QEL_MAX_OUTPUTS];          /* TRB-610: two; TRB-623: the first */
  uint32_t sync_ao;                                 /* TRB-610: synchronous output */
} QelDeviceSettings;

/* What a card is and what its jumpers and the driver accept. What it can do
 * is in its feature descriptor (qeltrbs_features.h). */
typedef struct {
  uint32_t board_id;
  char model[16];      /* "TRB-621" */
  char kind[48];       /* "analog input card" */
  uint32_t port_span;  /* I/O ports the card occupies from its base */
  uint32_t base_first; /* the base addresses its jumpers offer: */
  uint32_t base_last;  /*   base_first, base_first + base_step, ... base_last */
  uint32_t base_step;
  uint32_t interrupts;   /* bit n: IRQ n accepted; bit 0: no interrupt (0); 0: none stored */
  uint32_t interrupts1;  /* the same for "Interrupt1" (TRB-640 only) */
  uint32_t dma_channels; /* bit n: DMA channel n accepted; 0: none stored */
} QelBoard;

/* An expansion board type and the gains its jumpers offer. */
typedef struct {
  uint32_t board_type; /* 256-261 */
  char model[16];      /* "KSB-540" */
  char alias[16];      /* another name of the same board ("KSB-551"), or empty */
  uint32_t gain_count; /* 0: no gain choice (the board amplifies by 1) */
  float gains[8];
} QelExpansionBoard;

#ifdef __cplusplus
}  // extern "C"
#define QEL_SETTINGS_ASSERT(cond, msg) static_assert(cond, msg)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define QEL_SETTINGS_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#ifdef QEL_SETTINGS_ASSERT
QEL_SETTINGS_ASSERT(sizeof(QelExpansionEntry) == 16, "QelExpansionEntry is 16 bytes");
QEL_SETTINGS_ASSERT(sizeof(QelOutputRange) == 20, "QelOutputRange is 20 bytes");
QEL_SETTINGS_ASSERT(offsetof(QelDeviceSettings, interrupt) == 24, "interrupt at 24");
QEL_SETTINGS_ASSERT(offsetof(QelDeviceSettings, device_name) == 40, "device name at 40");
QEL_SETTINGS_ASSERT(offsetof(QelDeviceSettings, chan_config) == 112, "channel config at 112");
QEL_SETTINGS_ASSERT(offsetof(QelDeviceSettings, expansion) == 132, "expansion at 132");
QEL_SETTINGS_ASSERT(offsetof(QelDeviceSettings, outputs) == 388, "outputs at 388");
QEL_SETTINGS_ASSERT(sizeof(QelDeviceSettings) == 432, "QelDeviceSettings is 432 bytes");
#undef QEL_SETTINGS_ASSERT
#endif

#endif /* QELTRBS_SETTINGS_H_ */
