"""An open TRB card: readings in volts and degrees, outputs, digital ports
and counters, with ranges, thermocouple types and port directions by name."""
import ctypes

from . import _native as n
from .errors import QelError, check

THERMOCOUPLE_TYPES = "JKSTBREN"
TEMPERATURE_UNITS = "CFRK"
PORT_DIRECTIONS = {"in": 0, "out": 1, "split-in-low": 3, "split-out-low": 4}
_WIDEST_RANGE_GAIN = 8  # +/-10 V on the cards that read thermocouples


def _range_key(name):
    return name.replace(" ", "").lower()


class Device:
    """A configured device by number, open for the life of a `with` block:

        with qeltrbs.Device(0) as card:
            volts = card.voltage(0, range="+/-5V")
    """

    def __init__(self, number):
        self.number = number
        self._handle = n.handle_t(0)
        check(n.lib.DeviceOpen(number, ctypes.byref(self._handle)))
        try:
            features = n.DeviceFeatures()
            check(n.lib.DeviceGetFeatures(self._handle.value, ctypes.byref(features), 0))
        except Exception:
            self.close()
            raise
        self.features = features
        self.board_id = features.board_id
        entries = features.ranges[: min(features.range_count, len(features.ranges))]
        # Input ranges by their label, e.g. "+/-10V" or "0-5V": (gain code, low, high) in volts.
        self.ranges = {
            e.label.decode(): (e.gain_code, float(e.low), float(e.high)) for e in entries
        }

    # -- life --------------------------------------------------------------
    def close(self):
        """Closes the device (stopping an acquisition it runs); idempotent."""
        if self._handle.value:
            n.lib.DeviceClose(ctypes.byref(self._handle))
            self._handle.value = 0

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    @property
    def handle(self):
        if not self._handle.value:
            raise ValueError("the device is closed")
        return self._handle.value

    # -- ranges ------------------------------------------------------------
    def gain(self, range):
        """The gain code of an input range given by its label (case and
        spaces do not matter) or as a gain code already."""
        if isinstance(range, int):
            return range
        wanted = _range_key(range)
        for label, (code, _low, _high) in self.ranges.items():
            if _range_key(label) == wanted:
                return code
        known = ", ".join(self.ranges) or "none"
        raise ValueError(f"no input range {range!r} on this card (its ranges: {known})")

    # -- analog input ------------------------------------------------------
    def voltage(self, channel, range="+/-5V", input=None):
        """One reading of `channel` in volts; `input` selects the input of an
        expansion board on that channel."""
        volts = n.f32()
        gain = self.gain(range)
        if input is None:
            check(n.lib.AIVoltageIn(self.handle, channel, gain, 0, ctypes.byref(volts)))
        else:
            check(n.lib.AIVoltageInExp(self.handle, channel, gain, input, ctypes.byref(volts)))
        return float(volts.value)

    def reading(self, channel):
        """One raw 12-bit reading of `channel` at its configured gain."""
        value = n.u16()
        check(n.lib.AIBinaryIn(self.handle, channel, 0, ctypes.byref(value)))
        return value.value

    def temperature(self, channel, input=0, type="K", unit="C", range=None):
        """A thermocouple on an expansion board input, cold-junction
        compensated, in degrees of `unit` (C, F, R or K). Without `range`
        the narrowest input range that holds the thermocouple's voltage."""
        tc = THERMOCOUPLE_TYPES.find(type.upper()) if len(type) == 1 else -1
        if tc < 0:
            raise ValueError(f"{type!r} is not a thermocouple type ({', '.join(THERMOCOUPLE_TYPES)})")
        scale = TEMPERATURE_UNITS.find(unit.upper()) if len(unit) == 1 else -1
        if scale < 0:
            raise ValueError(f"{unit!r} is not a temperature unit (C, F, R or K)")
        if range is None:
            volts = self.voltage(channel, _WIDEST_RANGE_GAIN, input=input)
            chosen = n.u16()
            check(n.lib.QelInputRangeFor(self.handle, volts * 1.1, ctypes.byref(chosen)))
            gain = chosen.value
        else:
            gain = self.gain(range)
        degrees = n.f32()
        check(n.lib.TCMuxRead(self.handle, channel, gain, input, tc, scale, ctypes.byref(degrees)))
        return float(degrees.value)

    # -- analog output -----------------------------------------------------
    def set_voltage(self, channel, volts):
        """Drives an output to `volts` within its configured range."""
        check(n.lib.AOVoltageOut(self.handle, channel, volts))

    def set_current(self, channel, milliamperes):
        """Drives a current-loop output (4-20 mA) to `milliamperes`."""
        check(n.lib.AOCurrentOut(self.handle, channel, milliamperes))

    def set_output_code(self, channel, code):
        """Writes a raw 12-bit code (0-4095) to an output."""
        check(n.lib.AOBinaryOut(self.handle, channel, code))

    # -- digital I/O -------------------------------------------------------
    def _dio(self, code, record):
        return n.lib.DriverProc(0, 0, code, self.handle, ctypes.addressof(record))

    def set_port_direction(self, port, direction):
        """"in", "out", or for a split port C "split-in-low" (bits 0-3 in)
        or "split-out-low" (bits 0-3 out)."""
        if direction not in PORT_DIRECTIONS:
            raise ValueError(f"{direction!r} is not a direction ({', '.join(PORT_DIRECTIONS)})")
        check(n.lib.DioSetPortMode(self.handle, port, PORT_DIRECTIONS[direction]))

    def read_port(self, port):
        """The 8 lines of an input port (of an output port: what it drives)."""
        value = n.u16()
        record = n.DioReadPortRecord(port, ctypes.pointer(value))
        check(self._dio(n.CODE_DIO_READ_PORT, record))
        return value.value

    def write_port(self, port, value, mask=0xFF):
        """Sets the lines of an output port selected by `mask` to `value`."""
        check(self._dio(n.CODE_DIO_WRITE_PORT, n.DioWritePortRecord(port, mask, value)))

    def read_bit(self, port, bit):
        value = n.u16()
        record = n.DioReadBitRecord(port, bit, ctypes.pointer(value))
        check(self._dio(n.CODE_DIO_READ_BIT, record))
        return bool(value.value)

    def write_bit(self, port, bit, value):
        check(self._dio(n.CODE_DIO_WRITE_BIT, n.DioWriteBitRecord(port, bit, 1 if value else 0)))

    def output_port(self, port):
        """What the library last wrote to an output port (its shadow)."""
        value = n.u16()
        record = n.DioReadPortRecord(port, ctypes.pointer(value))
        check(self._dio(n.CODE_DIO_READ_OUTPUT_PORT, record))
        return value.value

    # -- counters ----------------------------------------------------------
    def start_counting(self, counter):
        """Starts counting events on `counter` from 0."""
        check(n.lib.CounterEventStart(self.handle, counter, 0))

    def count(self, counter):
        """(events counted, overflow flag) of a counter started by start_counting."""
        overflow, value = n.u16(), n.u32()
        check(n.lib.CounterEventRead(self.handle, counter, ctypes.byref(overflow), ctypes.byref(value)))
        return value.value, bool(overflow.value)

    def start_frequency(self, counter):
        check(n.lib.CounterFreqStart(self.handle, counter, 0, 0))

    def frequency(self, counter):
        """Hertz measured on a counter started by start_frequency."""
        hertz = n.f32()
        check(n.lib.CounterFreqRead(self.handle, counter, ctypes.byref(hertz)))
        return float(hertz.value)

    def start_pulses(self, counter, period):
        """A pulse train of `period` seconds on the counter's output."""
        check(n.lib.CounterPulseStart(self.handle, counter, period, 0, 0))

    def reset_counter(self, counter):
        check(n.lib.CounterReset(self.handle, counter))

    # -- acquisition -------------------------------------------------------
    def acquire(self, channels, rate, scans, range="+/-5V", event_every=None, timeout=10.0):
        """Runs an interrupt-driven acquisition of `scans` scans over the
        consecutive `channels` (a channel or a range of them) at `rate`
        samples per second and waits for its end. Returns an Acquisition:
        `.volts`, a numpy array of shape (scans, channels), and the events
        that came (`.events`, `.overruns`; an event is a flag, not a count:
        interrupt events that come while the call is held up are seen as one)."""
        from .acquisition import run_acquisition

        return run_acquisition(self, channels, rate, scans, range, event_every, timeout)


__all__ = ["Device", "QelError", "THERMOCOUPLE_TYPES", "PORT_DIRECTIONS"]
