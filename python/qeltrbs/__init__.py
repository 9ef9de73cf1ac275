"""The TRB data-acquisition cards from Python, over libqeltrbs (ctypes).

    import qeltrbs
    with qeltrbs.Device(0) as card:
        print(card.voltage(0, range="+/-5V"))

Errors raise qeltrbs.QelError with the library's own message.
"""
from .acquisition import Acquisition
from .device import PORT_DIRECTIONS, THERMOCOUPLE_TYPES, Device
from .errors import QelError, result_text

__all__ = ["Device", "Acquisition", "QelError", "result_text", "PORT_DIRECTIONS",
           "THERMOCOUPLE_TYPES"]
__version__ = "1.0.0"
