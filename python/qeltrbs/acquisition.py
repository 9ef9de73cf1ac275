"""Interrupt-driven acquisition into global memory, followed by its events,
returning the samples in volts as a numpy array."""
import ctypes
import time

import numpy

from . import _native as n
from .errors import QelError, check

EVENT_NAMES = {1: "interrupt", 2: "buffer change", 4: "terminated", 8: "overrun"}
_ALL_EVENTS = 1 | 2 | 4 | 8
_EVENT_TIMEOUT = 41  # CheckEvent's time-out code


class Acquisition:
    """The outcome of an acquisition: `volts` (scans x channels), the
    `channels` in scan order, and `events` as they came (names)."""

    def __init__(self, volts, channels, events):
        self.volts = volts
        self.channels = channels
        self.events = events

    @property
    def overruns(self):
        return self.events.count("overrun")


def _channel_list(channels):
    if isinstance(channels, int):
        return [channels]
    channels = list(channels)
    if not channels or channels != list(range(channels[0], channels[0] + len(channels))):
        raise ValueError("an acquisition scans consecutive channels, e.g. range(0, 4)")
    return channels


def run_acquisition(device, channels, rate, scans, range, event_every, timeout):
    channels = _channel_list(channels)
    count = scans * len(channels)
    if count <= 0:
        raise ValueError("an acquisition needs at least one scan")
    gain = device.gain(range)
    gains = (n.u16 * len(channels))(*([gain] * len(channels)))
    # The interrupt event every `event_every` samples (the whole run by default).
    every = event_every or count
    handle = device.handle
    # The acquisition buffer: movable global memory, passed as its handle value.
    memory = n.GlobalAlloc(n.GMEM_MOVEABLE | n.GMEM_ZEROINIT, count * 2)
    if not memory:
        raise MemoryError("no global memory for the acquisition buffer")
    if memory > 0xFFFFFFFF:  # the start records carry it in 32 bits
        n.GlobalFree(memory)
        raise MemoryError("the global memory handle does not fit the acquisition record")
    events = []
    try:
        check(n.lib.EnableEvent(handle, _ALL_EVENTS, 1, every))
        try:
            check(n.lib.FAIIntScanStart(handle, 0, rate, len(channels), channels[0], gains,
                                        memory, count, 0, 1))
            deadline = time.monotonic() + timeout
            kind = n.u16()
            while True:
                left = int(max(0.0, deadline - time.monotonic()) * 1000)
                result = n.lib.CheckEvent(handle, ctypes.byref(kind), left)
                if result & 0xFFF == _EVENT_TIMEOUT:
                    n.lib.FAITerminate(handle)
                    raise QelError(result)
                check(result)
                events.append(EVENT_NAMES.get(kind.value, str(kind.value)))
                if kind.value == 4:
                    break
            volts = numpy.zeros(count, dtype=numpy.float32)
            check(n.lib.FAITransfer(handle, 0, volts.ctypes.data, 1, 0, count, 0))
        finally:
            n.lib.EnableEvent(handle, 0, 0, 1)
    finally:
        n.GlobalFree(memory)
    return Acquisition(volts.reshape(scans, len(channels)), channels, events)
