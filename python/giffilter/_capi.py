"""The C API of document.h and frames.h, as ctypes sees it.

Every record is mirrored field for field, in the header's order, so that
ctypes lays it out as the C compiler does; tests/python/test_capi_layout.py
compiles the header against these mirrors (every size, offset and field
size) and fails on any difference. The headers' numbers and words come from
_header.py, which the build writes from the headers themselves.

ctypes releases the GIL around every foreign call: decoding in one thread
leaves the others free to run."""

import ctypes
import os

from . import _location

c_u8 = ctypes.c_uint8
c_u16 = ctypes.c_uint16
c_u32 = ctypes.c_uint32
c_u64 = ctypes.c_uint64
c_u8_p = ctypes.POINTER(c_u8)

# The headers' numbers (GF_*, GFD_*) and words (CODE_END_WORDS, NOTE_KIND_WORDS,
# UNKNOWN_END, UNKNOWN_NOTE), written by the build from the headers.
from ._header import *

# The tool's words for bytes that do not begin "GIF".
NOT_A_GIF = "not a GIF file"
# GfdEnd, in a few words of the module's own.
END_WORDS = {
    GFD_END_TRAILER: "trailer",
    GFD_END_CUT_IN_HEADER: "cut in header",
    GFD_END_NO_BLOCK: "no block",
    GFD_END_CUT_AT_BLOCK: "cut at block",
    GFD_END_CUT_IN_EXTENSION: "cut in extension",
    GFD_END_CUT_IN_DESCRIPTOR: "cut in descriptor",
    GFD_END_CUT_IN_DATA: "cut in data",
}


class GfdError(ctypes.Structure):
    _fields_ = [
        ("status", ctypes.c_int),
        ("systemError", ctypes.c_int),
        ("message", ctypes.c_char * 256),
    ]


class GfdOptions(ctypes.Structure):
    _fields_ = [
        ("filter", ctypes.c_void_p),
        ("openFlags", c_u32),
        ("blocksOnly", ctypes.c_int),
    ]


class GfNote(ctypes.Structure):
    _fields_ = [("kind", c_u32), ("position", c_u32)]


class GfDamage(ctypes.Structure):
    _fields_ = [
        ("end", c_u32),
        ("flags", c_u32),
        ("endPixel", c_u32),
        ("endRow", c_u32),
        ("pixelsFromData", c_u32),
        ("beyondTable", c_u32),
    ]


class GfdInfo(ctypes.Structure):
    _fields_ = [
        ("version", ctypes.c_char * 4),
        ("canvasWidth", c_u16),
        ("canvasHeight", c_u16),
        ("colourResolution", c_u8),
        ("aspectRatio", c_u8),
        ("backgroundIndex", c_u8),
        ("hasBackgroundColour", c_u8),
        ("backgroundColour", c_u8 * 3),
        ("hasGlobalTable", c_u8),
        ("globalTableSorted", c_u8),
        ("globalTableEntries", c_u32),
        ("globalTable", c_u8_p),
        ("globalTableBytes", c_u32),
        ("hasLoopCount", c_u8),
        ("loopCount", c_u16),
        ("imageCount", c_u32),
        ("steppedOverCount", c_u32),
        ("durationMs", c_u64),
        ("end", ctypes.c_int),
        ("endPosition", c_u32),
        ("bytesAfterTrailer", c_u64),
        ("extensionCount", c_u32),
        ("trailingExtensions", c_u32),
        ("openStatus", ctypes.c_int16),
        ("abortCode", c_u32),
        ("noteCount", c_u32),
        ("notes", ctypes.POINTER(GfNote)),
    ]


class GfdImage(ctypes.Structure):
    _fields_ = [
        ("index", c_u32),
        ("steppedOver", ctypes.c_int),
        ("descriptorPos", c_u32),
        ("left", c_u16),
        ("top", c_u16),
        ("width", c_u16),
        ("height", c_u16),
        ("interlaced", c_u8),
        ("hasLocalTable", c_u8),
        ("localTableSorted", c_u8),
        ("minCodeSize", c_u8),
        ("localTableEntries", c_u32),
        ("dataPosition", c_u32),
        ("dataEnd", c_u32),
        ("hasControl", c_u8),
        ("disposal", c_u8),
        ("userInput", c_u8),
        ("delay", c_u16),
        ("firstExtension", c_u32),
        ("extensionCount", c_u32),
        ("decoded", c_u8),
        ("transparent", c_u8),
        ("transparentIndex", c_u32),
        ("bitsPerPixel", c_u32),
        ("paletteEntries", c_u32),
        ("palette", c_u8_p),
        ("damage", GfDamage),
        ("rowsDelivered", c_u32),
        ("abortCode", c_u32),
    ]


class GfdPixelRows(ctypes.Structure):
    _fields_ = [
        ("image", c_u32),
        ("layout", ctypes.c_int),
        ("width", c_u32),
        ("height", c_u32),
        ("bitsPerPixel", c_u32),
        ("rowBytes", c_u32),
        ("rowsDelivered", c_u32),
        ("abortCode", c_u32),
        ("rows", c_u8_p),
    ]


class GfdFrameOptions(ctypes.Structure):
    _fields_ = [
        ("maxCanvasSide", c_u32),
        ("clipCanvas", ctypes.c_int),
        ("budgetBytes", c_u64),
        ("workers", c_u32),
    ]


class GfdCanvas(ctypes.Structure):
    _fields_ = [
        ("width", c_u32),
        ("height", c_u32),
        ("left", c_u32),
        ("top", c_u32),
        ("screenWidth", c_u32),
        ("screenHeight", c_u32),
        ("frameCount", c_u32),
    ]


class GfdFrameView(ctypes.Structure):
    _fields_ = [
        ("index", c_u32),
        ("width", c_u32),
        ("height", c_u32),
        ("rgba", c_u8_p),
        ("image", ctypes.POINTER(GfdImage)),
        ("rowsDrawn", c_u32),
        ("abortCode", c_u32),
    ]


# The records the layout test checks against the header.
RECORDS = (
    GfdError,
    GfdOptions,
    GfNote,
    GfDamage,
    GfdInfo,
    GfdImage,
    GfdPixelRows,
    GfdFrameOptions,
    GfdCanvas,
    GfdFrameView,
)

_handle = ctypes.c_void_p
_error_p = ctypes.POINTER(GfdError)
_status = ctypes.c_int

# name: (result, argument types)
_PROTOTYPES = {
    "gfdVersion": (c_u32, []),
    "gfdOpenFile": (_status, [ctypes.c_char_p, ctypes.POINTER(GfdOptions), ctypes.POINTER(_handle), _error_p]),
    "gfdOpenMemory": (
        _status,
        [ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(GfdOptions), ctypes.POINTER(_handle), _error_p],
    ),
    "gfdFree": (None, [_handle]),
    "gfdLooksLikeGif": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_size_t]),
    "gfdInfo": (ctypes.POINTER(GfdInfo), [_handle]),
    "gfdImage": (ctypes.POINTER(GfdImage), [_handle, c_u32]),
    "gfdImagePixels": (_status, [_handle, c_u32, ctypes.c_int, ctypes.POINTER(_handle), _error_p]),
    "gfdPixelRows": (ctypes.POINTER(GfdPixelRows), [_handle]),
    "gfdPixelsFree": (None, [_handle]),
    "gfdFramesOpen": (_status, [_handle, ctypes.POINTER(GfdFrameOptions), ctypes.POINTER(_handle), _error_p]),
    "gfdFramesCanvas": (ctypes.POINTER(GfdCanvas), [_handle]),
    "gfdFrame": (_status, [_handle, c_u32, ctypes.POINTER(_handle), _error_p]),
    "gfdFramesFree": (None, [_handle]),
    "gfdFrameView": (ctypes.POINTER(GfdFrameView), [_handle]),
    "gfdFrameFree": (None, [_handle]),
    "fhDefaultFilterPath": (ctypes.c_char_p, []),
    "fhFilterLoad": (_handle, [ctypes.c_char_p, c_u16, ctypes.c_char_p, ctypes.c_size_t]),
}

# Beside the module once installed (_location, written by the install), in
# the build tree (the same, written by the build), or where
# GIFFILTER_LIBRARY_DIR says.
LIBRARY_DIR_VARIABLE = "GIFFILTER_LIBRARY_DIR"


def library_path():
    directory = os.environ.get(LIBRARY_DIR_VARIABLE) or _location.library_dir()
    return os.path.join(directory, _location.LIBRARY)


def _load():
    lib = ctypes.CDLL(library_path())
    for name, (result, arguments) in _PROTOTYPES.items():
        function = getattr(lib, name)
        function.restype = result
        function.argtypes = arguments
    if lib.gfdVersion() != GFD_VERSION:
        raise ImportError(f"{library_path()} has the frames API version {lib.gfdVersion()}, not {GFD_VERSION}")
    return lib


lib = _load()
