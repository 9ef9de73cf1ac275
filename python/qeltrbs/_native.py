"""Loading libqeltrbs and the platform library, and the C prototypes used."""
import ctypes
import ctypes.util
import os

u16, u32, i32, f32 = ctypes.c_uint16, ctypes.c_uint32, ctypes.c_int32, ctypes.c_float
handle_t = ctypes.c_size_t  # DeviceHandle: a pointer-sized integer
P = ctypes.POINTER


def _load_library():
    """libqeltrbs: $QELTRBS_LIBRARY, else the one the system's loader finds."""
    path = os.environ.get("QELTRBS_LIBRARY")
    if not path:
        path = ctypes.util.find_library("qeltrbs") or "libqeltrbs.so.1"
    return ctypes.CDLL(path)


lib = _load_library()
# The platform library is loaded with libqeltrbs; opened again by its soname
# it is the same copy, with the same global memory.
platform = ctypes.CDLL("libtrbwin32.so.1")

_PROTOTYPES = {
    "DeviceOpen": (u32, [u32, P(handle_t)]),
    "DeviceClose": (u32, [P(handle_t)]),
    "DeviceGetFeatures": (u32, [handle_t, ctypes.c_void_p, u16]),
    "DriverProc": (u32, [u32, u32, u32, ctypes.c_size_t, ctypes.c_size_t]),
    "AIVoltageIn": (u32, [handle_t, u16, u16, u16, P(f32)]),
    "AIVoltageInExp": (u32, [handle_t, u16, u16, u16, P(f32)]),
    "AIBinaryIn": (u32, [handle_t, u16, u16, P(u16)]),
    "TCMuxRead": (u32, [handle_t, u16, u16, u16, u16, u16, P(f32)]),
    "QelInputRangeFor": (u32, [handle_t, f32, P(u16)]),
    "AOVoltageOut": (u32, [handle_t, u16, f32]),
    "AOCurrentOut": (u32, [handle_t, u16, f32]),
    "AOBinaryOut": (u32, [handle_t, u16, u16]),
    "DioSetPortMode": (u32, [handle_t, u16, u16]),
    "DioGetConfig": (u32, [handle_t, P(u16), u16]),
    "CounterEventStart": (u32, [handle_t, u16, u16]),
    "CounterEventRead": (u32, [handle_t, u16, P(u16), P(u32)]),
    "CounterFreqStart": (u32, [handle_t, u16, u16, u16]),
    "CounterFreqRead": (u32, [handle_t, u16, P(f32)]),
    "CounterPulseStart": (u32, [handle_t, u16, f32, u32, u16]),
    "CounterReset": (u32, [handle_t, u16]),
    "FAIIntScanStart": (u32, [handle_t, u16, u32, u16, u16, P(u16), u32, u32, u16, u16]),
    "FAITransfer": (u32, [handle_t, u16, ctypes.c_void_p, u16, u32, u32, u32]),
    "FAITerminate": (u32, [handle_t]),
    "FAIStop": (u32, [handle_t]),
    "ClearOverrun": (u32, [handle_t]),
    "EnableEvent": (u32, [handle_t, u16, u16, u16]),
    "CheckEvent": (u32, [handle_t, P(u16), u32]),
    "QelResultText": (u32, [u32, ctypes.c_char_p, u32]),
}
for _name, (_result, _arguments) in _PROTOTYPES.items():
    _function = getattr(lib, _name)
    _function.restype = _result
    _function.argtypes = _arguments


def _platform_function(name, result, arguments):
    # The platform keeps its Win32 names out of programs' global namespace:
    # its symbols carry the library's prefix.
    for symbol in ("trbwin32_" + name, name):
        try:
            function = getattr(platform, symbol)
        except AttributeError:
            continue
        function.restype = result
        function.argtypes = arguments
        return function
    raise ImportError("libtrbwin32 has no " + name)


GlobalAlloc = _platform_function("GlobalAlloc", ctypes.c_void_p, [ctypes.c_uint, ctypes.c_size_t])
GlobalFree = _platform_function("GlobalFree", ctypes.c_void_p, [ctypes.c_void_p])
GMEM_MOVEABLE = 0x0002
GMEM_ZEROINIT = 0x0040


class RangeEntry(ctypes.Structure):
    _fields_ = [("gain_code", u32), ("high", f32), ("low", f32), ("label", ctypes.c_char * 16)]


class DeviceFeatures(ctypes.Structure):
    _fields_ = [
        ("version", ctypes.c_char * 8),
        ("library_name", ctypes.c_char * 16),
        ("board_id", u32),
        ("ad_differential", u16),
        ("ad_single_ended", u16),
        ("ao_channels", u16),
        ("di_lines", u16),
        ("do_lines", u16),
        ("programmable_ports", u16),
        ("counters", u16),
        ("reserved1", u16),
        ("ad_bits", u16),
        ("ad_sample_bytes", u16),
        ("da_bits", u16),
        ("da_sample_bytes", u16),
        ("range_count", u32),
        ("ranges", RangeEntry * 16),
        ("capabilities", ctypes.c_uint8 * 4),
        ("reserved2", ctypes.c_uint8 * 12),
    ]


assert ctypes.sizeof(DeviceFeatures) == 520


# DriverProc's digital transfers (function codes 20 to 25) and their records.
CODE_DIO_READ_PORT = 20
CODE_DIO_WRITE_PORT = 21
CODE_DIO_READ_BIT = 22
CODE_DIO_WRITE_BIT = 23
CODE_DIO_READ_OUTPUT_PORT = 24


class DioReadPortRecord(ctypes.Structure):
    _fields_ = [("port", u16), ("result", P(u16))]


class DioWritePortRecord(ctypes.Structure):
    _fields_ = [("port", u16), ("mask", u16), ("value", u16)]


class DioReadBitRecord(ctypes.Structure):
    _fields_ = [("port", u16), ("bit", u16), ("result", P(u16))]


class DioWriteBitRecord(ctypes.Structure):
    _fields_ = [("port", u16), ("bit", u16), ("value", u16)]
