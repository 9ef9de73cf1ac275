/* The parameter records of DriverProc, one per function code that has one.
 * Fields sit at natural alignment; on a 32-bit build the offsets are the
 * documented ones (checked in DLL/core/record_layouts.cc). Pointer fields
 * point to caller storage that the operation writes. DriverProc reads every
 * field before the call and writes nothing into the record itself. */
#ifndef QELTRBS_RECORDS_H_
#define QELTRBS_RECORDS_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* DriverProc's function codes (the low 16 bits of its message), named after
 * their operations. lParam1 is the device handle and lParam2 the code's
 * record below unless noted. Every other code returns 27. */
enum QelFunctionCode {
  kCodeDeviceOpen = 0,  /* lParam1 the device number, lParam2 the address of the handle variable */
  kCodeDeviceClose = 1, /* lParam1 the address of the handle variable */
  kCodeDeviceGetFeatures = 2,
  kCodeAIConfig = 3,
  kCodeAIGetConfig = 4,
  kCodeAIBinaryIn = 5,
  kCodeAIScale = 6, /* no handle */
  kCodeAIVoltageIn = 7,
  kCodeAIVoltageInExp = 8,
  kCodeMAIConfig = 9,
  kCodeMAIBinaryIn = 10,
  kCodeMAIVoltageIn = 11,
  kCodeMAIVoltageInExp = 12,
  kCodeTCMuxRead = 13,
  kCodeAOConfig = 14,
  kCodeAOBinaryOut = 15,
  kCodeAOVoltageOut = 16,
  kCodeAOScale = 17,
  kCodeDioSetPortMode = 18,
  kCodeDioGetConfig = 19,
  kCodeDioReadPort = 20,       /* no entry point of its own */
  kCodeDioWritePort = 21,      /* no entry point of its own */
  kCodeDioReadBit = 22,        /* no entry point of its own */
  kCodeDioWriteBit = 23,       /* no entry point of its own */
  kCodeDioReadOutputPort = 24, /* no entry point of its own */
  kCodeDioReadOutputBit = 25,  /* no entry point of its own */
  kCodeWritePortByte = 26,
  kCodeWritePortWord = 27,
  kCodeReadPortByte = 28,
  kCodeReadPortWord = 29,
  kCodeCounterEventStart = 30,
  kCodeCounterEventRead = 31,
  kCodeCounterFreqStart = 32,
  kCodeCounterFreqRead = 33,
  kCodeCounterPulseStart = 34,
  kCodeCounterReset = 35, /* lParam2 the counter, no record */
  kCodeFAIIntStart = 57,
  kCodeFAIIntScanStart = 58,
  kCodeFAIDmaStart = 59,
  kCodeFAIDmaScanStart = 60,
  kCodeFAICheck = 63,
  kCodeFAITransfer = 64,
  kCodeFAIStop = 65,      /* no record */
  kCodeClearOverrun = 76, /* no record */
  kCodeEnableEvent = 77,
  kCodeCheckEvent = 78,
  kCodeAllocateDMABuffer = 79,
  kCodeFreeDMABuffer = 80, /* lParam2 passed on, no record */
  kCodeEnableSyncAO = 90,  /* lParam2 the enable flag, no record */
  kCodeWriteSyncAO = 91,   /* no record */
  kCodeAOCurrentOut = 92,
  kCodeGetFIFOSize = 99,        /* lParam2 the address of the result, no record */
  kCodeDeviceSetProperty = 108, /* no entry point of its own */
  kCodeDeviceGetProperty = 109, /* no entry point of its own */
  kCodeFAITerminate = 129       /* no record */
};

/* 2 DeviceGetFeatures */
typedef struct {
  void* features;
  uint16_t reserved;
} DeviceGetFeaturesRecord;
/* 3 AIConfig */
typedef struct {
  uint16_t channel;
  uint16_t gain;
} AIConfigRecord;
/* 4 AIGetConfig */
typedef struct {
  void* buffer;
  uint16_t reserved;
} AIGetConfigRecord;
/* 5 AIBinaryIn */
typedef struct {
  uint16_t channel;
  uint16_t trigger;
  uint16_t* reading;
} AIBinaryInRecord;
/* 6 AIScale (no handle) */
typedef struct {
  uint16_t reading;
  float full_scale;
  uint16_t high_count;
  uint16_t zero_count;
  float* result;
} AIScaleRecord;
/* 7 AIVoltageIn */
typedef struct {
  uint16_t channel;
  uint16_t gain;
  uint16_t trigger;
  float* voltage;
} AIVoltageInRecord;
/* 8 AIVoltageInExp */
typedef struct {
  uint16_t channel;
  uint16_t gain;
  uint16_t exp_channel;
  float* voltage;
} AIVoltageInExpRecord;
/* 9 MAIConfig */
typedef struct {
  uint16_t num_channels;
  uint16_t start_channel;
  uint16_t* gains;
} MAIConfigRecord;
/* 10 MAIBinaryIn */
typedef struct {
  uint16_t num_channels;
  uint16_t start_channel;
  uint16_t trigger;
  uint16_t* readings;
} MAIBinaryInRecord;
/* 11 MAIVoltageIn */
typedef struct {
  uint16_t num_channels;
  uint16_t start_channel;
  uint16_t* gains;
  uint16_t trigger;
  float* voltages;
} MAIVoltageInRecord;
/* 12 MAIVoltageInExp */
typedef struct {
  uint16_t num_channels;
  uint16_t* channels;
  uint16_t* gains;
  uint16_t* exp_channels;
  float* voltages;
} MAIVoltageInExpRecord;
/* 13 TCMuxRead */
typedef struct {
  uint16_t channel;
  uint16_t gain;
  uint16_t exp_channel;
  uint16_t tc_type;
  uint16_t scale;
  float* temperature;
} TCMuxReadRecord;
/* 14 AOConfig */
typedef struct {
  uint16_t channel;
  uint16_t reference;
  float maximum;
  float minimum;
} AOConfigRecord;
/* 15 AOBinaryOut */
typedef struct {
  uint16_t channel;
  uint16_t value;
} AOBinaryOutRecord;
/* 16 AOVoltageOut */
typedef struct {
  uint16_t channel;
  float voltage;
} AOVoltageOutRecord;
/* 17 AOScale */
typedef struct {
  uint16_t channel;
  float voltage;
  uint16_t* value;
} AOScaleRecord;
/* 18 DioSetPortMode */
typedef struct {
  uint16_t port;
  uint16_t direction;
} DioSetPortModeRecord;
/* 19 DioGetConfig */
typedef struct {
  uint16_t* directions;
  uint16_t count;
} DioGetConfigRecord;
/* 20 DioReadPort, 24 DioReadOutputPort */
typedef struct {
  uint16_t port;
  uint16_t* result;
} DioReadPortRecord;
/* 21 DioWritePort */
typedef struct {
  uint16_t port;
  uint16_t mask;
  uint16_t value;
} DioWritePortRecord;
/* 22 DioReadBit, 25 DioReadOutputBit */
typedef struct {
  uint16_t port;
  uint16_t bit;
  uint16_t* result;
} DioReadBitRecord;
/* 23 DioWriteBit */
typedef struct {
  uint16_t port;
  uint16_t bit;
  uint16_t value;
} DioWriteBitRecord;
/* 26 WritePortByte, 27 WritePortWord */
typedef struct {
  uint16_t port;
  uint16_t value;
} WritePortRecord;
/* 28 ReadPortByte, 29 ReadPortWord */
typedef struct {
  uint16_t port;
  uint16_t* value;
} ReadPortRecord;
/* 30 CounterEventStart */
typedef struct {
  uint16_t counter;
  uint16_t reserved;
} CounterEventStartRecord;
/* 31 CounterEventRead */
typedef struct {
  uint16_t counter;
  uint16_t* overflow;
  uint32_t* count;
} CounterEventReadRecord;
/* 32 CounterFreqStart */
typedef struct {
  uint16_t counter;
  uint16_t reserved1;
  uint16_t reserved2;
} CounterFreqStartRecord;
/* 33 CounterFreqRead */
typedef struct {
  uint16_t counter;
  float* frequency;
} CounterFreqReadRecord;
/* 34 CounterPulseStart */
typedef struct {
  uint16_t counter;
  float period;
  uint32_t reserved1;
  uint16_t reserved2;
} CounterPulseStartRecord;
/* 57 FAIIntStart */
typedef struct {
  uint16_t start_option;
  uint32_t rate;
  uint16_t channel;
  uint16_t gain;
  uint32_t buffer;
  uint32_t count;
  uint16_t cyclic;
  uint16_t trigger_count;
} FAIIntStartRecord;
/* 58 FAIIntScanStart */
typedef struct {
  uint16_t start_option;
  uint32_t rate;
  uint16_t num_channels;
  uint16_t start_channel;
  uint16_t* gains;
  uint32_t buffer;
  uint32_t count;
  uint16_t cyclic;
  uint16_t trigger_count;
} FAIIntScanStartRecord;
/* 59 FAIDmaStart */
typedef struct {
  uint16_t start_option;
  uint32_t rate;
  uint16_t channel;
  uint16_t gain;
  uint32_t buffer;
  uint32_t count;
} FAIDmaStartRecord;
/* 60 FAIDmaScanStart */
typedef struct {
  uint16_t start_option;
  uint32_t rate;
  uint16_t num_channels;
  uint16_t start_channel;
  uint16_t* gains;
  uint32_t buffer;
  uint32_t count;
} FAIDmaScanStartRecord;
/* 63 FAICheck */
typedef struct {
  uint16_t* first;
  uint16_t* s1;
  uint32_t* s2;
  uint16_t* s3;
  uint16_t* s4;
} FAICheckRecord;
/* 64 FAITransfer */
typedef struct {
  uint16_t reserved1;
  void* destination;
  uint16_t convert;
  uint32_t first_index;
  uint32_t count;
  uint32_t reserved2;
} FAITransferRecord;
/* 77 EnableEvent */
typedef struct {
  uint16_t mask;
  uint16_t enable;
  uint16_t count;
} EnableEventRecord;
/* 78 CheckEvent */
typedef struct {
  uint16_t* event_type;
  uint32_t timeout_ms;
} CheckEventRecord;
/* 79 AllocateDMABuffer */
typedef struct {
  uint16_t mode;
  uint32_t size;
  uint32_t* result1;
  uint32_t* result2;
} AllocateDMABufferRecord;
/* 92 AOCurrentOut */
typedef struct {
  uint16_t channel;
  float milliamperes;
} AOCurrentOutRecord;
/* 108 DeviceSetProperty: called with id, buffer, length */
typedef struct {
  uint16_t id;
  uint32_t length;
  void* buffer;
} DeviceSetPropertyRecord;
/* 109 DeviceGetProperty: called with id, buffer, length pointer */
typedef struct {
  uint16_t id;
  uint32_t* length;
  void* buffer;
} DeviceGetPropertyRecord;

#ifdef __cplusplus
}
#endif

#endif /* QELTRBS_RECORDS_H_ */
