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
 *
 * Results named below as "+ n" are the device part plus code n
 * (QEL_DEVICE_ERROR); every call that takes a handle returns 3 (bare) for a
 * null handle, and 24 when the card has no such function. QelResultText
 * turns any result into a message.
 *
 * Threads: the library creates no threads and takes no locks; every call
 * runs on the caller's thread. Calls on different devices may run on
 * different threads at once. The calls of one device are serialised by the
 * caller, with one exception: CheckEvent may wait on a thread of its own
 * while other threads start, copy (FAITransfer, FAICheck) and stop that
 * device's acquisition. DeviceOpen, DeviceClose, DeviceConfig and the
 * settings interface change process-wide state: run them on one thread at
 * a time, never concurrently with each other.
 *
 * Units: volts as float, currents in milliamperes, rates in samples per
 * second, periods in seconds, time-outs in milliseconds. A gain code selects
 * an input range; the card's ranges and their codes are in its feature
 * descriptor (DeviceGetFeatures, qeltrbs_features.h): 0-8 on the TRB-620,
 * TRB-621 and TRB-623 (0 is +/-5 V, 8 is +/-10 V), 0-11 on the TRB-622.
 * Channels, counters and ports count from 0. The buffers of acquisitions
 * are global memory (qeltrbs_memory.h).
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

/* The generic entry point: a function code (low 16 bits of `message`,
 * QelFunctionCode) and its parameter record (qeltrbs_records.h) at
 * `lparam2`; `lparam1` is the device handle unless the code says otherwise.
 * The first two arguments are ignored. Returns the operation's result
 * unchanged; 27 (bare) for an unknown code. The digital port and bit
 * transfers (codes 20-25) and the properties (108, 109) are reached only
 * here. Thread-safety: that of the operation called. */
QEL_API uint32_t DriverProc(uint32_t driver_id, uint32_t driver_handle, uint32_t message,
                            uintptr_t lparam1, uintptr_t lparam2);

/* Opens configured device `device_number` (0-based, as configured by
 * trbdaq config or the settings dialog) and writes its handle to `*handle`.
 * Opening a device that is open already returns the same record (counted;
 * each open needs its close). The first open of a card sets it up.
 * 0; 2 (bare) no usable configuration; + 1 no memory; + 26 the card's
 * kernel device could not be opened (no machine service, or the card is
 * not present); + 10 a null `handle`. Not concurrently with another
 * DeviceOpen, DeviceClose or DeviceConfig. */
QEL_API uint32_t DeviceOpen(uint32_t device_number, DeviceHandle* handle);
/* Closes the handle held in `*handle` and sets the variable to 0. The last
 * close of a device stops its acquisition, closes its events and frees its
 * DMA buffer. 0; 3 when `handle` is null or the variable holds 0. Same
 * thread rule as DeviceOpen; never while another thread waits in
 * CheckEvent. */
QEL_API uint32_t DeviceClose(DeviceHandle* handle);
/* Copies the card's feature descriptor (DeviceFeatures, 520 bytes,
 * qeltrbs_features.h: channel counts, resolutions, input ranges and their
 * gain codes) to `features`. `reserved` is ignored. 0; 3; + 10 a null
 * `features`. */
QEL_API uint32_t DeviceGetFeatures(DeviceHandle handle, void* features, uint16_t reserved);

/* Runs the modal settings dialog of board `board_id` (QelBoardId) for
 * device `device_number` over `parent_window` (may be null); OK stores the
 * configuration, used from the next open. 0 after OK or Cancel, -1 when the
 * dialog could not be created, 24 for a board ID without a dialog. On the
 * calling thread; not concurrently with DeviceOpen or another
 * DeviceConfig. */
QEL_API int32_t DeviceConfig(uint32_t device_number, int32_t board_id, void* parent_window);

/* Raw registers by absolute I/O port address (the card's base address plus
 * the register's offset), through the kernel driver; byte values 0-255,
 * word values 0-65535; reads write `*value`. 0; 3; + 10 a null `value`;
 * + 100-106 the kernel request failed (ErrPort...: no such port, no access,
 * a failed request). */
QEL_API uint32_t WritePortByte(DeviceHandle handle, uint16_t port, uint16_t value);
QEL_API uint32_t WritePortWord(DeviceHandle handle, uint16_t port, uint16_t value);
QEL_API uint32_t ReadPortByte(DeviceHandle handle, uint16_t port, uint16_t* value);
QEL_API uint32_t ReadPortWord(DeviceHandle handle, uint16_t port, uint16_t* value);

/* Analog input (TRB-620, TRB-621, TRB-622, TRB-623). `channel` is 0-15 with
 * single-ended inputs, 0-7 with differential ones (+ 7 beyond); `gain` is a
 * gain code of the card (+ 8 beyond its highest); `trigger` 0 converts at
 * once (software trigger), any other value waits for the external trigger
 * (+ 9 when the conversion was not done). A conversion that does not end
 * gives + 4; result pointers must not be null (+ 10).
 *
 * AIConfig selects `channel` and sets the card's gain to `gain`; sleeps
 * 30 ms for the input to settle. */
QEL_API uint32_t AIConfig(DeviceHandle handle, uint16_t channel, uint16_t gain);
/* Fills the configuration report of the card at `buffer`. */
QEL_API uint32_t AIGetConfig(DeviceHandle handle, void* buffer, uint16_t reserved);
/* One raw 12-bit reading (0-4095) of the channel AIConfig selected
 * (`channel` is only checked against the channel count). */
QEL_API uint32_t AIBinaryIn(DeviceHandle handle, uint16_t channel, uint16_t trigger,
                            uint16_t* reading);
/* Volts of a raw `reading` for a range of `full_scale` volts whose top is
 * `high_count` and whose zero is `zero_count`. No handle, no hardware.
 * 0; 5 (bare) when high and zero count are equal. Any thread. */
QEL_API uint32_t AIScale(uint16_t reading, float full_scale, uint16_t high_count,
                         uint16_t zero_count, float* result);
/* One reading in volts. `gain` scales the reading; the card converts at the
 * gain the last AIConfig set. */
QEL_API uint32_t AIVoltageIn(DeviceHandle handle, uint16_t channel, uint16_t gain, uint16_t trigger,
                             float* voltage);
/* Configures and reads `channel` in volts (software trigger), through input
 * `exp_channel` (0-15) of the expansion board on that channel when it has
 * one; + 33 a null `voltage`. */
QEL_API uint32_t AIVoltageInExp(DeviceHandle handle, uint16_t channel, uint16_t gain,
                                uint16_t exp_channel, float* voltage);
/* A run of `num_channels` channels from `start_channel` (wrapping at the
 * channel count); `gains` holds one gain code per channel of the run.
 * MAIConfig configures the run; MAIBinaryIn and MAIVoltageIn read each
 * channel once into `readings` or `voltages` (`num_channels` entries);
 * MAIVoltageInExp reads the listed `channels` through the listed expansion
 * inputs (`exp_channels` may be null). + 10 a zero or too large channel
 * count or a null array. */
QEL_API uint32_t MAIConfig(DeviceHandle handle, uint16_t num_channels, uint16_t start_channel,
                           uint16_t* gains);
QEL_API uint32_t MAIBinaryIn(DeviceHandle handle, uint16_t num_channels, uint16_t start_channel,
                             uint16_t trigger, uint16_t* readings);
QEL_API uint32_t MAIVoltageIn(DeviceHandle handle, uint16_t num_channels, uint16_t start_channel,
                              uint16_t* gains, uint16_t trigger, float* voltages);
QEL_API uint32_t MAIVoltageInExp(DeviceHandle handle, uint16_t num_channels, uint16_t* channels,
                                 uint16_t* gains, uint16_t* exp_channels, float* voltages);
/* A thermocouple's temperature on input `exp_channel` of the expansion
 * board on `channel`, compensated by the board's cold-junction sensor.
 * `tc_type`: 0 J, 1 K, 2 S, 3 T, 4 B, 5 R, 6 E, 7 N. `scale`: 0 Celsius,
 * 1 Fahrenheit, 2 Rankine, 3 Kelvin. `gain`: the input range the voltage is
 * read at (QelInputRangeFor gives the narrowest that holds it). TRB-621 and
 * TRB-623 only; + 11 no expansion board configured. */
QEL_API uint32_t TCMuxRead(DeviceHandle handle, uint16_t channel, uint16_t gain,
                           uint16_t exp_channel, uint16_t tc_type, uint16_t scale,
                           float* temperature);

/* Analog output (TRB-610: 2 outputs, voltage or 4-20 mA current loop;
 * TRB-623: 2 voltage outputs). `channel` 0-1 (+ 7 beyond).
 *
 * AOConfig sets an output's range: `reference` 0 internal, non-zero
 * external; `maximum` and `minimum` in volts, one of the card's range pairs
 * (+ 32 otherwise). */
QEL_API uint32_t AOConfig(DeviceHandle handle, uint16_t channel, uint16_t reference, float maximum,
                          float minimum);
/* Writes a raw 12-bit code, 0-4095 (+ 10 above). */
QEL_API uint32_t AOBinaryOut(DeviceHandle handle, uint16_t channel, uint16_t value);
/* Drives `voltage` volts within the output's configured range (+ 12
 * outside it). */
QEL_API uint32_t AOVoltageOut(DeviceHandle handle, uint16_t channel, float voltage);
/* The code AOVoltageOut would write for `voltage`, into `*value`; writes
 * nothing to the card. */
QEL_API uint32_t AOScale(DeviceHandle handle, uint16_t channel, float voltage, uint16_t* value);
/* TRB-610: drives `milliamperes` (4-20 on an output set as current loop;
 * + 12 outside its range). */
QEL_API uint32_t AOCurrentOut(DeviceHandle handle, uint16_t channel, float milliamperes);
/* TRB-610: synchronous output. EnableSyncAO accepts the request when the
 * configuration enables it (+ 10 otherwise); WriteSyncAO then updates both
 * outputs at once. */
QEL_API uint32_t EnableSyncAO(DeviceHandle handle, uint16_t enable);
QEL_API uint32_t WriteSyncAO(DeviceHandle handle);

/* Digital I/O. Port and bit transfers (function codes 20 to 25) are reached
 * through DriverProc only: ports count from 0, bits 0-7; reading or writing
 * a port against its direction gives + 7.
 *
 * DioSetPortMode (TRB-640: ports 0-5; TRB-630: ports 0-2) sets a port's
 * direction and programs the card: 0 input, 1 output; for the TRB-630's
 * port 2 also 3 (bits 0-3 in, 4-7 out) or 4 (bits 0-3 out, 4-7 in).
 * + 7 a port beyond the card's, + 10 another code. DioGetConfig copies
 * `count` direction codes to `directions`. */
QEL_API uint32_t DioSetPortMode(DeviceHandle handle, uint16_t port, uint16_t direction);
QEL_API uint32_t DioGetConfig(DeviceHandle handle, uint16_t* directions, uint16_t count);

/* Counters (TRB-630, TRB-623), `counter` from 0 (+ 7 beyond the card's).
 * CounterEventStart starts counting events from 0 (`reserved`, the gate
 * mode, is not used); CounterEventRead gives the events counted since and
 * whether the counter overflowed. CounterFreqStart starts a frequency
 * measurement; CounterFreqRead gives the average frequency in Hz since the
 * previous read or the start (+ 25 when no system tick has passed since).
 * CounterPulseStart outputs a square wave of `period` seconds (+ 32 a
 * period the counter cannot make). CounterReset stops the counter. */
QEL_API uint32_t CounterEventStart(DeviceHandle handle, uint16_t counter, uint16_t reserved);
QEL_API uint32_t CounterEventRead(DeviceHandle handle, uint16_t counter, uint16_t* overflow,
                                  uint32_t* count);
QEL_API uint32_t CounterFreqStart(DeviceHandle handle, uint16_t counter, uint16_t reserved1,
                                  uint16_t reserved2);
QEL_API uint32_t CounterFreqRead(DeviceHandle handle, uint16_t counter, float* frequency);
QEL_API uint32_t CounterPulseStart(DeviceHandle handle, uint16_t counter, float period,
                                   uint32_t reserved1, uint16_t reserved2);
QEL_API uint32_t CounterReset(DeviceHandle handle, uint16_t counter);

/* Background acquisition (TRB-620, TRB-621, TRB-622, TRB-623) and events.
 *
 * FAIIntStart and FAIIntScanStart start an interrupt-driven acquisition of
 * `count` samples (even, at least the interrupt trigger count; + 34) at
 * `rate` samples per second (+ 22 above the card's limit for the gain)
 * into `buffer`: the handle of a global memory block of count x 2 bytes
 * (qeltrbs_memory.h), converted to uint32_t; + 33 for 0. A scan takes
 * `num_channels` channels from `start_channel`, `gains[i]` for scan
 * position i; its samples are interleaved in scan order. `start_option`
 * and `cyclic` (non-zero: the buffer is refilled from its start until the
 * acquisition is stopped) go to the kernel driver. `trigger_count`: samples
 * per interrupt, 1, or 512 on the TRB-623 (+ 35 otherwise). With the
 * interrupt event enabled the event count must be a non-zero multiple of
 * it (+ 36). + 43 an acquisition already runs on the device; + 37, + 38 the
 * events or the read could not be set up. The buffer stays locked, and must
 * not be freed, until the acquisition is terminated.
 *
 * FAIDmaStart and FAIDmaScanStart start a DMA acquisition into the DMA
 * buffer allocated by AllocateDMABuffer (`buffer` as it returned); the
 * samples are copied out with FAITransfer.
 *
 * Each sample is a 16-bit word holding the 12-bit reading in bits 4-15. */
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
/* The kernel driver's status of the acquisition (S1-S4). TRB-620, -621,
 * -622, -623. */
QEL_API uint32_t FAICheck(DeviceHandle handle, uint16_t* first, uint16_t* s1, uint32_t* s2,
                          uint16_t* s3, uint16_t* s4);
/* Copies `count` samples from index `first_index` (within the acquisition's
 * count, + 34 otherwise) to `destination`: floats in volts when `convert`
 * is non-zero (each at its scan position's gain), raw 12-bit readings as
 * uint16_t when 0. May run while the acquisition goes on. */
QEL_API uint32_t FAITransfer(DeviceHandle handle, uint16_t reserved1, void* destination,
                             uint16_t convert, uint32_t first_index, uint32_t count,
                             uint32_t reserved2);
/* FAIStop halts the acquisition (the buffer stays locked); FAITerminate
 * ends it, unlocks the buffer and marks it terminated (0 and nothing done
 * when none runs). ClearOverrun clears the kernel driver's overrun state.
 * GetFIFOSize: the card's FIFO in samples (1024 on the TRB-623; + 24 on
 * the others). */
QEL_API uint32_t FAIStop(DeviceHandle handle);
QEL_API uint32_t FAITerminate(DeviceHandle handle);
QEL_API uint32_t ClearOverrun(DeviceHandle handle);
QEL_API uint32_t GetFIFOSize(DeviceHandle handle, uint32_t* size);
/* The device's DMA buffer, for the DMA starts: allocated for `size` bytes
 * (the two results identify it), freed by FreeDMABuffer or the last
 * DeviceClose. */
QEL_API uint32_t AllocateDMABuffer(DeviceHandle handle, uint16_t mode, uint32_t size,
                                   uint32_t* result1, uint32_t* result2);
QEL_API uint32_t FreeDMABuffer(DeviceHandle handle, uintptr_t ignored);
/* Events: `mask` bits 1 interrupt (every `count` samples), 2 buffer change,
 * 4 terminated, 8 overrun (+ 40 above 15); `enable` 0 closes them (+ 10 a
 * count of 0 with events on; + 37 they could not be opened). Call before
 * the start. CheckEvent waits up to `timeout_ms` (0xFFFFFFFF: no limit) for
 * the next event and writes its bit to `*event_type`; on the terminated
 * event it terminates the acquisition. + 40 events not enabled; + 41 time-out
 * (`*event_type` 0). Each kind of event is a flag, not a count: interrupt
 * events that come while nobody waits are seen as one. CheckEvent may run
 * on a thread of its own while others use the device; EnableEvent and
 * DeviceClose must not run while it waits. */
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
