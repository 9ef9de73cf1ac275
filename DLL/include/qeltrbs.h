/* QelTrbs: the user-mode driver library of the TRB data-acquisition cards.
 *
 * Every operation returns an error code: 0 for success; a failure on an open
 * device is ((device number + 1) << 12) + code (QEL_DEVICE_ERROR); a few codes
 * come back bare (3 null handle, 2 no configuration, 27 unknown function
 * code, 5 from AIScale). Measured values go through caller pointers.
 *
 * A device handle is the address of the library's record of an open device,
 * returned by DeviceOpen. It is a pointer-sized integer (32 bits on a 32-bit
 * build, where every record below has the documented layout).
 */
#ifndef QELTRBS_H_
#define QELTRBS_H_

#include <stdint.h>

#include "qeltrbs_records.h"
#include "qeltrbs_settings.h"

#if defined(__GNUC__)
#define QEL_API __attribute__((visibility("default")))
#else
#define QEL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef uintptr_t DeviceHandle;

/* Error codes: bits 0-11 of a result. */
enum QelError {
  ErrSuccess = 0,
  ErrNoMemory = 1,
  ErrNoConfiguration = 2,
  ErrInvalidHandle = 3,
  ErrConversionTimeout = 4,
  ErrScaleSpan = 5,
  ErrInvalidChannel = 7,
  ErrInvalidGain = 8,
  ErrDataNotReady = 9,
  ErrInvalidParameter = 10,
  ErrNoExpansion = 11,
  ErrOutOfRange = 12,
  ErrRateTooHigh = 22,
  ErrNotSupported = 24,
  ErrIntervalTooShort = 25,
  ErrKernelOpen = 26,
  ErrUnknownFunction = 27,
  ErrInvalidRange = 32,
  ErrNullBuffer = 33,
  ErrInvalidCount = 34,
  ErrInvalidIntCount = 35,
  ErrEventCount = 36,
  ErrEventObject = 37,
  ErrReadRequest = 38,
  ErrEventState = 40,
  ErrEventTimeout = 41,
  ErrAcquisitionBusy = 43,
  ErrRegistryWrite = 44, /* settings interface: the registry could not be written */
  ErrInvalidProperty = 62,
  ErrPortUndefined = 100,
  ErrPortFileNotFound = 101,
  ErrPortInvalidHandle = 102,
  ErrPortTooManyCommands = 103,
  ErrPortNoAccess = 105,
  ErrPortFailed = 106
};

/* The code part and the device part of a result. */
#define QEL_ERROR_CODE(result) ((uint32_t)(result)&0xFFFu)
#define QEL_ERROR_DEVICE_PART(result) ((uint32_t)(result) >> 12)

/* Board IDs of the nine cards. */
enum QelBoardId {
  kBoardTrb620 = 55,
  kBoardTrb640 = 56,
  kBoardTrb660 = 90,
  kBoardTrb621 = 109,
  kBoardTrb622 = 110,
  kBoardTrb650 = 127,
  kBoardTrb610 = 147,
  kBoardTrb630 = 148,
  kBoardTrb623 = 177
};

/* The generic entry point: a function code (low 16 bits of message) and its
 * parameter record (qeltrbs_records.h). The first two arguments are ignored.
 * Unknown codes return 27. */
QEL_API uint32_t DriverProc(uint32_t driver_id, uint32_t driver_handle, uint32_t message,
                            uintptr_t lparam1, uintptr_t lparam2);

/* Device records, open and close. */
QEL_API uint32_t DeviceOpen(uint32_t device_number, DeviceHandle* handle);
QEL_API uint32_t DeviceClose(DeviceHandle* handle);
QEL_API uint32_t DeviceGetFeatures(DeviceHandle handle, void* features, uint16_t reserved);

/* The settings dialog of a card type; 0 after OK or Cancel, -1 when the
 * dialog could not be created, 24 for a board ID without a dialog. */
QEL_API int32_t DeviceConfig(uint32_t device_number, int32_t board_id, void* parent_window);

/* Raw registers by absolute port address. */
QEL_API uint32_t WritePortByte(DeviceHandle handle, uint16_t port, uint16_t value);
QEL_API uint32_t WritePortWord(DeviceHandle handle, uint16_t port, uint16_t value);
QEL_API uint32_t ReadPortByte(DeviceHandle handle, uint16_t port, uint16_t* value);
QEL_API uint32_t ReadPortWord(DeviceHandle handle, uint16_t port, uint16_t* value);

/* Analog input. */
QEL_API uint32_t AIConfig(DeviceHandle handle, uint16_t channel, uint16_t gain);
QEL_API uint32_t AIGetConfig(DeviceHandle handle, void* buffer, uint16_t reserved);
QEL_API uint32_t AIBinaryIn(DeviceHandle handle, uint16_t channel, uint16_t trigger,
                            uint16_t* reading);
QEL_API uint32_t AIScale(uint16_t reading, float full_scale, uint16_t high_count,
                         uint16_t zero_count, float* result);
QEL_API uint32_t AIVoltageIn(DeviceHandle handle, uint16_t channel, uint16_t gain, uint16_t trigger,
                             float* voltage);
QEL_API uint32_t AIVoltageInExp(DeviceHandle handle, uint16_t channel, uint16_t gain,
                                uint16_t exp_channel, float* voltage);
QEL_API uint32_t MAIConfig(DeviceHandle handle, uint16_t num_channels, uint16_t start_channel,
                           uint16_t* gains);
QEL_API uint32_t MAIBinaryIn(DeviceHandle handle, uint16_t num_channels, uint16_t start_channel,
                             uint16_t trigger, uint16_t* readings);
QEL_API uint32_t MAIVoltageIn(DeviceHandle handle, uint16_t num_channels, uint16_t start_channel,
                              uint16_t* gains, uint16_t trigger, float* voltages);
QEL_API uint32_t MAIVoltageInExp(DeviceHandle handle, uint16_t num_channels, uint16_t* channels,
                                 uint16_t* gains, uint16_t* exp_channels, float* voltages);
QEL_API uint32_t TCMuxRead(DeviceHandle handle, uint16_t channel, uint16_t gain,
                           uint16_t exp_channel, uint16_t tc_type, uint16_t scale,
                           float* temperature);

/* Analog output. */
QEL_API uint32_t AOConfig(DeviceHandle handle, uint16_t channel, uint16_t reference, float maximum,
                          float minimum);
QEL_API uint32_t AOBinaryOut(DeviceHandle handle, uint16_t channel, uint16_t value);
QEL_API uint32_t AOVoltageOut(DeviceHandle handle, uint16_t channel, float voltage);
QEL_API uint32_t AOScale(DeviceHandle handle, uint16_t channel, float voltage, uint16_t* value);
QEL_API uint32_t AOCurrentOut(DeviceHandle handle, uint16_t channel, float milliamperes);
QEL_API uint32_t EnableSyncAO(DeviceHandle handle, uint16_t enable);
QEL_API uint32_t WriteSyncAO(DeviceHandle handle);

/* Digital I/O. Port and bit transfers (function codes 20 to 25) are reached
 * through DriverProc only. */
QEL_API uint32_t DioSetPortMode(DeviceHandle handle, uint16_t port, uint16_t direction);
QEL_API uint32_t DioGetConfig(DeviceHandle handle, uint16_t* directions, uint16_t count);

/* Counters. */
QEL_API uint32_t CounterEventStart(DeviceHandle handle, uint16_t counter, uint16_t reserved);
QEL_API uint32_t CounterEventRead(DeviceHandle handle, uint16_t counter, uint16_t* overflow,
                                  uint32_t* count);
QEL_API uint32_t CounterFreqStart(DeviceHandle handle, uint16_t counter, uint16_t reserved1,
                                  uint16_t reserved2);
QEL_API uint32_t CounterFreqRead(DeviceHandle handle, uint16_t counter, float* frequency);
QEL_API uint32_t CounterPulseStart(DeviceHandle handle, uint16_t counter, float period,
                                   uint32_t reserved1, uint16_t reserved2);
QEL_API uint32_t CounterReset(DeviceHandle handle, uint16_t counter);

/* Background acquisition and events. */
QEL_API uint32_t FAIIntStart(DeviceHandle handle, uint16_t start_option, uint32_t rate,
                             uint16_t channel, uint16_t gain, uint32_t buffer, uint32_t count,
                             uint16_t cyclic, uint16_t trigger_count);
QEL_API uint32_t FAIIntScanStart(DeviceHandle handle, uint16_t start_option, uint32_t rate,
                                 uint16_t num_channels, uint16_t start_channel, uint16_t* gains,
                                 uint32_t buffer, uint32_t count, uint16_t cyclic,
                                 uint16_t trigger_count);
QEL_API uint32_t FAIDmaStart(DeviceHandle handle, uint16_t start_option, uint32_t rate,
                             uint16_t channel, uint16_t gain, uint32_t buffer, uint32_t count);
QEL_API uint32_t FAIDmaScanStart(DeviceHandle handle, uint16_t start_option, uint32_t rate,
                                 uint16_t num_channels, uint16_t start_channel, uint16_t* gains,
                                 uint32_t buffer, uint32_t count);
QEL_API uint32_t FAICheck(DeviceHandle handle, uint16_t* first, uint16_t* s1, uint32_t* s2,
                          uint16_t* s3, uint16_t* s4);
QEL_API uint32_t FAITransfer(DeviceHandle handle, uint16_t reserved1, void* destination,
                             uint16_t convert, uint32_t first_index, uint32_t count,
                             uint32_t reserved2);
QEL_API uint32_t FAIStop(DeviceHandle handle);
QEL_API uint32_t FAITerminate(DeviceHandle handle);
QEL_API uint32_t ClearOverrun(DeviceHandle handle);
QEL_API uint32_t GetFIFOSize(DeviceHandle handle, uint32_t* size);
QEL_API uint32_t AllocateDMABuffer(DeviceHandle handle, uint16_t mode, uint32_t size,
                                   uint32_t* result1, uint32_t* result2);
QEL_API uint32_t FreeDMABuffer(DeviceHandle handle, uintptr_t ignored);
QEL_API uint32_t EnableEvent(DeviceHandle handle, uint16_t mask, uint16_t enable, uint16_t count);
QEL_API uint32_t CheckEvent(DeviceHandle handle, uint16_t* event_type, uint32_t timeout_ms);

/* Messages. The message of a result, for example "device 0: invalid channel
 * (7): channel 16: the TRB-621 is set for 16 single-ended inputs, channels
 * 0-15". After the code's meaning comes the one cause and what is accepted:
 * present when `result` is the last failure the library returned on the
 * calling thread and the library knew more than the code says. Writes at
 * most `size` bytes, terminated whenever size > 0, and returns the length of
 * the whole message without its terminator (as snprintf does). Any result,
 * 0 included, has a message. */
QEL_API uint32_t QelResultText(uint32_t result, char* text, uint32_t size);

/* The narrowest input range of the device's card that holds `volts` (the
 * choice the library makes for a cold-junction sensor): its gain code.
 * 0; 3 null handle; device part + 24 a card without analog input; + 10 a
 * null `gain`; + 12 no range holds the voltage. */
QEL_API uint32_t QelInputRangeFor(DeviceHandle handle, float volts, uint16_t* gain);

/* The settings interface: a device's stored configuration by device
 * number (records in qeltrbs_settings.h), for configuration tools. Like the
 * settings dialogs these set the process-wide current device number; they
 * are not to run at the same time as DeviceOpen or DeviceConfig.
 *
 * Results: 0, or the device part of `device_number` plus a code:
 *   2  (QelReadSettings, QelRemoveSettings) no usable configuration stored;
 *   10 a null record, or a value the card or the driver does not accept
 *      (QelResultText names the value and what is accepted);
 *   24 a board ID outside the catalogue;
 *   44 the registry could not be written. */

/* Reads the stored configuration. On 2 the record holds what could be read
 * (zero elsewhere; a board ID with missing values means incomplete). */
QEL_API uint32_t QelReadSettings(uint32_t device_number, QelDeviceSettings* settings);
/* Checks a configuration against what the card's jumpers and the kernel
 * driver accept, and against the ports of the other configured devices,
 * without writing anything. The first value refused is the one reported. */
QEL_API uint32_t QelCheckSettings(uint32_t device_number, const QelDeviceSettings* settings);
/* Checks (as QelCheckSettings), registers the kernel driver's service entry
 * and stores the configuration, replacing what was stored for the device.
 * Updates the record as the store does (names, expansion counts) and raises
 * io_port_count to the card's port span. A refused record stores nothing. */
QEL_API uint32_t QelWriteSettings(uint32_t device_number, QelDeviceSettings* settings);
/* Removes the device's keys (the device key and its listing key). */
QEL_API uint32_t QelRemoveSettings(uint32_t device_number);
/* The configured device numbers, ascending: `*count` gets how many there are;
 * the first `capacity` of them go to `numbers` (which may be null when
 * capacity is 0). 0, or 10 (bare) for a null count. */
QEL_API uint32_t QelListDevices(uint32_t* numbers, uint32_t capacity, uint32_t* count);
/* The configuration a card's settings dialog starts from when nothing is
 * stored. 0; 10 (bare) for a null record; 24 (bare) for an unknown board ID. */
QEL_API uint32_t QelDefaultSettings(uint32_t board_id, QelDeviceSettings* settings);
/* The catalogues, by index from 0: 0, or 24 (bare) past the last entry; 10
 * (bare) for a null record. */
QEL_API uint32_t QelBoardAt(uint32_t index, QelBoard* board);
QEL_API uint32_t QelExpansionBoardAt(uint32_t index, QelExpansionBoard* board);

#ifdef __cplusplus
}
#endif

#endif /* QELTRBS_H_ */
