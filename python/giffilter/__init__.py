"""GIF files as the giffilter filter decodes them: each image's indices and
palette, its damage record, and the animation's composed RGBA frames.

    import giffilter
    doc = giffilter.open("a.gif")            # a path, bytes, or a binary file object
    doc.canvas, doc.loop_count, doc.background, doc.notes
    for image in doc.images:                  # as the filter delivers them
        image.left, image.top, image.width, image.height, image.delay_ms, image.disposal
        image.palette, image.transparent_index, image.indices
        image.damage
    for frame in doc.frames():                # composed RGBA, one at a time
        frame.index, frame.delay_ms, frame.rgba
        frame.to_pil(), frame.to_numpy()

A thin layer over the frames API of libfilterhost (giffilter/frames.h),
through ctypes rather than pybind11: nothing to compile, so the build needs no
Python headers or pybind11 and cannot pick up another Python's ABI, and one
install serves every Python 3. ctypes releases the GIL around each call into
the library, so threads decode files side by side. The price, the library's
records mirrored field by field in _capi, is checked against the header by the
tests (tests/python/test_capi_layout.py).

Threads: documents are independent; one document's images may be read from
several threads at once. A frames() iterator composes in order and is meant
for one thread (it takes a lock, so sharing it is safe, but slow).

Errors: a file that cannot be opened or read raises OSError with the system's
errno; one that is not a GIF raises giffilter.Error ("not a GIF file"). A
damaged or cut file opens: what went wrong is in image.damage, doc.notes and
doc.end. frames() raises giffilter.Error when the canvas is past
max_canvas_side."""

import ctypes
import io
import os
import threading

from . import _capi
from ._capi import lib

__all__ = ["open", "Document", "Image", "Frames", "Frame", "Error", "DEFAULT_MAX_CANVAS_SIDE"]

DEFAULT_MAX_CANVAS_SIDE = _capi.GFD_DEFAULT_MAX_CANVAS_SIDE


class Error(Exception):
    """What the library refused: not a GIF file, a canvas past the limit, no
    filter to decode with. `status` is the library's GfdStatus number."""

    def __init__(self, message, status):
        super().__init__(message)
        self.status = status


def _raise_for(status, error):
    message = error.message.decode("utf-8", "replace")
    if status == _capi.GFD_ERROR_MEMORY:
        raise MemoryError(message)
    raise Error(message, status)


# One filter for the process: the library's default, loaded at the first open
# and shared read-only by every document, as document.h allows.
_filter = None
_filter_lock = threading.Lock()


def _loaded_filter():
    global _filter
    with _filter_lock:
        if _filter is None:
            reason = ctypes.create_string_buffer(256)
            handle = lib.fhFilterLoad(lib.fhDefaultFilterPath(), _capi.GF_INTERFACE_VERSION, reason, len(reason))
            if not handle:
                raise Error("cannot load the filter: " + reason.value.decode("utf-8", "replace"),
                            _capi.GFD_ERROR_FILTER)
            _filter = handle
        return _filter


class _Handle:
    """Owns a GfdDocument; whatever reads from it holds this, so the document
    is freed only once nothing can reach it."""

    _free = lib.gfdFree  # kept here: the module's globals may be gone when the last one goes

    def __init__(self, pointer):
        self.pointer = pointer

    def __del__(self):
        self._free(self.pointer)


def open(source, *, max_canvas_side=DEFAULT_MAX_CANVAS_SIDE, clip_canvas=False, workers=1):
    """Opens a GIF from a path (str or os.PathLike), bytes-like data, or a
    binary file object (read whole into memory).

    max_canvas_side: frames() refuses a canvas wider or higher than this.
    clip_canvas: frames() cuts the canvas to the union of the images on it
    (the limit then applies to that rectangle).
    workers: images frames() decodes at once, each on a thread and a filter
    instance of its own, ahead of the frame asked for; 1 decodes each image on
    the caller's thread as its frame is composed. The frames are the same."""
    if workers < 1:
        raise ValueError("workers must be at least 1")
    if max_canvas_side < 1:
        raise ValueError("max_canvas_side must be at least 1")
    if isinstance(source, (str, os.PathLike)):
        with io.open(source, "rb") as file:
            data = file.read()
    elif isinstance(source, (bytes, bytearray, memoryview)):
        data = bytes(source)
    elif hasattr(source, "read"):
        data = source.read()
        if not isinstance(data, (bytes, bytearray)):
            raise TypeError("giffilter.open: the file object must be opened in binary mode")
        data = bytes(data)
    else:
        raise TypeError(f"giffilter.open: a path, bytes or a binary file object, not {type(source).__name__}")
    # The tool's test: bytes that do not begin "GIF" are no GIF, however few.
    if not lib.gfdLooksLikeGif(data, len(data)):
        raise Error(_capi.NOT_A_GIF, _capi.GFD_ERROR_NOT_GIF)
    # One frame is held at a time (copied out, then freed): the budget is one
    # frame of the largest canvas the limit lets through.
    frame_options = _capi.GfdFrameOptions(maxCanvasSide=max_canvas_side, clipCanvas=1 if clip_canvas else 0,
                                          budgetBytes=4 * max_canvas_side * max_canvas_side, workers=workers)
    options = _capi.GfdOptions(filter=_loaded_filter())
    handle = ctypes.c_void_p()
    error = _capi.GfdError()
    status = lib.gfdOpenMemory(data, len(data), ctypes.byref(options), ctypes.byref(handle), ctypes.byref(error))
    if status != _capi.GFD_OK:
        _raise_for(status, error)
    return Document(_Handle(handle), frame_options)


def _note_words(kind):
    return _capi.NOTE_KIND_WORDS.get(kind, _capi.UNKNOWN_NOTE)


def _damage_record(damage):
    # The keys and words of the tool's JSON ("damage" of `giffilter info --json`).
    end = damage.end
    return {
        "end": _capi.CODE_END_WORDS.get(end, _capi.UNKNOWN_END),
        "endNumber": end,
        "endPixel": damage.endPixel,
        "endRow": damage.endRow,
        "pixelsFromData": damage.pixelsFromData,
        "beyondTable": damage.beyondTable,
        "flags": damage.flags,
        "codesFollow": bool(damage.flags & _capi.GF_DAMAGE_CODES_FOLLOW),
        "dataFollows": bool(damage.flags & _capi.GF_DAMAGE_DATA_FOLLOWS),
    }


class Document:
    """An opened GIF: the logical screen, the loop count, the background
    colour, the notes of the filter's walk and the images it delivered.

    canvas: (width, height) of the logical screen.
    loop_count: the looping extension's count (0: forever), None without one.
    background: (r, g, b) of the background index, None when the global
    table does not hold it; frames do not paint it, as browsers do not.
    notes: [(kind, position)], kind in the tool's words ("no trailer").
    end: (how, position): where the walk over the blocks stopped: "trailer",
    "no block" (a byte that opens none), or "cut in header", "cut at block",
    "cut in extension", "cut in descriptor", "cut in data" for a file cut short.
    A file cut inside its header opens with no images: only `end` says why."""

    def __init__(self, handle, frame_options):
        self._handle = handle
        self._frame_options = frame_options
        info = lib.gfdInfo(handle.pointer).contents
        self.canvas = (info.canvasWidth, info.canvasHeight)
        self.loop_count = info.loopCount if info.hasLoopCount else None
        self.background = tuple(info.backgroundColour) if info.hasBackgroundColour else None
        self.notes = [(_note_words(note.kind), note.position) for note in info.notes[: info.noteCount]]
        self.end = (_capi.END_WORDS.get(info.end, "unknown"), info.endPosition)
        self.images = []
        for k in range(info.imageCount):
            record = lib.gfdImage(handle.pointer, k).contents
            if record.decoded:
                self.images.append(Image(handle, record))

    def frames(self):
        """The composed frames, one per image, made as they are asked for."""
        return Frames(self._handle, [image.index for image in self.images], self._frame_options)

    def __repr__(self):
        width, height = self.canvas
        return f"<giffilter.Document {width}x{height}, {len(self.images)} images>"


class Image:
    """One image as the filter delivered it.

    left, top, width, height: its place on the logical screen.
    delay_ms: its graphic control's delay (hundredths x 10), unclamped; 0 without one.
    disposal: 0..7, as written.
    palette: bytes, r g b an entry, the table the filter delivered with it.
    transparent_index: the index the filter delivers as transparent, or None.
    indices: bytes, one a pixel, rows top to bottom in display order; rows the
    data never gave are 0. Decoded on first use, then kept (del image.indices
    gives the memory back).
    damage: how its code stream ended, a dict in the words of the tool's JSON."""

    def __init__(self, handle, record):
        self._handle = handle
        self.index = record.index
        self.left = record.left
        self.top = record.top
        self.width = record.width
        self.height = record.height
        self.delay_ms = record.delay * 10
        self.disposal = record.disposal
        self.palette = ctypes.string_at(record.palette, record.paletteEntries * 3) if record.palette else b""
        self.transparent_index = record.transparentIndex if record.transparent else None
        self.damage = _damage_record(record.damage)

    @property
    def indices(self):
        # Kept once decoded; two threads that ask at once may both decode
        # (functools.cached_property would make every image wait on one lock).
        kept = self.__dict__.get("_indices")
        if kept is None:
            kept = self._indices = self._decode_indices()
        return kept

    @indices.deleter
    def indices(self):
        self.__dict__.pop("_indices", None)

    def _decode_indices(self):
        pixels = ctypes.c_void_p()
        error = _capi.GfdError()
        status = lib.gfdImagePixels(
            self._handle.pointer, self.index, _capi.GFD_LAYOUT_INDICES, ctypes.byref(pixels), ctypes.byref(error)
        )
        if status != _capi.GFD_OK:
            _raise_for(status, error)
        try:
            rows = lib.gfdPixelRows(pixels).contents
            return ctypes.string_at(rows.rows, rows.rowBytes * rows.height) if rows.rows else b""
        finally:
            lib.gfdPixelsFree(pixels)

    def __repr__(self):
        return f"<giffilter.Image {self.index}: {self.width}x{self.height} at {self.left},{self.top}>"


class Frames:
    """An iterator over the composed frames: frame k is the canvas once image
    k is drawn over what the images before it left there. width and height
    are the canvas's (the logical screen, or the images' union)."""

    _free = lib.gfdFramesFree

    def __init__(self, handle, order, options):
        self._handle = handle
        self._order = order
        self._next = 0
        self._lock = threading.Lock()
        self._pointer = None
        frames = ctypes.c_void_p()
        error = _capi.GfdError()
        status = lib.gfdFramesOpen(handle.pointer, ctypes.byref(options), ctypes.byref(frames), ctypes.byref(error))
        if status != _capi.GFD_OK:
            _raise_for(status, error)
        self._pointer = frames
        canvas = lib.gfdFramesCanvas(frames).contents
        self.width = canvas.width
        self.height = canvas.height

    def __del__(self):
        if self._pointer is not None:
            self._free(self._pointer)

    def __len__(self):
        return len(self._order)

    def __iter__(self):
        return self

    def __next__(self):
        with self._lock:
            if self._next >= len(self._order):
                raise StopIteration
            k = self._order[self._next]
            frame = ctypes.c_void_p()
            error = _capi.GfdError()
            status = lib.gfdFrame(self._pointer, k, ctypes.byref(frame), ctypes.byref(error))
            if status != _capi.GFD_OK:
                _raise_for(status, error)
            self._next += 1
        try:
            view = lib.gfdFrameView(frame).contents
            size = view.width * view.height * 4
            rgba = ctypes.string_at(view.rgba, size) if view.rgba else b""
            return Frame(k, view.image.contents.delay * 10, view.width, view.height, rgba)
        finally:
            lib.gfdFrameFree(frame)


class Frame:
    """One composed frame: rgba is width * height * 4 bytes (r, g, b, a),
    rows top to bottom; delay_ms is its image's."""

    __slots__ = ("index", "delay_ms", "width", "height", "rgba")

    def __init__(self, index, delay_ms, width, height, rgba):
        self.index = index
        self.delay_ms = delay_ms
        self.width = width
        self.height = height
        self.rgba = rgba

    def to_pil(self):
        """A PIL.Image in mode RGBA (Pillow must be installed)."""
        from PIL import Image as PilImage

        if not self.rgba:
            return PilImage.new("RGBA", (self.width, self.height))
        return PilImage.frombytes("RGBA", (self.width, self.height), self.rgba)

    def to_numpy(self):
        """A read-only numpy array of shape (height, width, 4), dtype uint8 (numpy must be installed)."""
        import numpy

        return numpy.frombuffer(self.rgba, dtype=numpy.uint8).reshape(self.height, self.width, 4)

    def __repr__(self):
        return f"<giffilter.Frame {self.index}: {self.width}x{self.height}, {self.delay_ms} ms>"
