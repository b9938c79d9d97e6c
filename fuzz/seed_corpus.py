#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

The seeds are the edge cases: range ends, the null date, non-numbers,
saturating serials, null pointers, catalogue bounds, ROT13's letter
boundaries. Run it again after changing a seed; the files are committed.
"""

import pathlib
import shutil
import struct

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"
INF, NAN = float("inf"), float("nan")


def write(target, seeds):
    folder = CORPUS / target
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for name, data in seeds.items():
        (folder / name).write_bytes(data)


def dates(flags, a, b, mode):
    return bytes([flags]) + struct.pack("<3d", a, b, mode)


write("date_functions_fuzzer", {
    "empty": b"",
    "all_null": dates(0b111, 0, 0, 0),
    "serial_0": dates(0, 0, 0, 0),
    "y2000_calendar": dates(0, 36526.75, 36585, 1),
    "negative_fraction": dates(0, -0.5, -1.5, 1.7),
    "mode_0.9": dates(0, 44197, 44204, 0.9),
    "end_of_9999": dates(0, 2958465, 2958466, 1),
    "top_of_range": dates(0, 23242572, 23242573, 0),
    "bottom_of_range": dates(0, -693958, -693959, 1),
    "int32_edges": dates(0, 2147483647, -2147483648, 1),
    "beyond_int32": dates(0, 2147483648.0, -2147483649.0, 2147483648.0),
    "non_numbers": dates(0, NAN, INF, -INF),
    "huge_and_tiny": dates(0, 1.7976931348623157e308, 5e-324, -1e300),
    "null_mode": dates(0b100, 100000000, 100000070, 0),
    "null_first": dates(0b001, 0, 44197, 1),
})

day = lambda n, d=0, m=0, y=0: struct.pack("<i3H", n, d, m, y)
write("calendar_fuzzer", {
    "int32_min": day(-2**31),
    "below_range": day(-366),
    "first_day": day(-365, 0, 0, 0),
    "leap_day_of_year_0": day(-306, 28, 1, 0),
    "raw_null_date": day(0, 29, 1, 2000),
    "day_one": day(1, 0, 0, 1),
    "day_two": day(2, 28, 1, 65535),
    "serial_zero": day(693594, 30, 11, 1899),
    "y2000": day(730120, 28, 1, 2100),
    "before_wrap": day(23920639, 30, 5, 65492),
    "wrap": day(23920640, 26, 5, 65493),
    "last_day": day(23936166, 30, 11, 65535),
    "above_range": day(23936167),
    "int32_max": day(2**31 - 1, 65535, 65535, 65535),
})

index = lambda f, p: struct.pack("<2H", f, p)
write("chronal_catalogue", {
    f"{f}_{p}": index(f, p)
    for f, p in [(0, 0), (0, 3), (0, 4), (1, 3), (2, 1), (3, 0), (3, 1), (3, 2), (6, 1), (7, 0),
                 (65535, 65535)]
})
write("halfturn_catalogue", {
    f"{f}_{p}": index(f, p) for f, p in [(0, 0), (0, 1), (0, 2), (1, 0), (65535, 1)]
})

write("rot13_fuzzer", {
    "empty": b"",
    "hello": b"Hello, World!",
    "boundaries": b"@AMNZ[`amnz{",
    "latin1": "Grüße 2000".encode("latin-1"),
    "all_bytes": bytes(range(1, 256)),
    "with_nul": b"ab\0cd",
    "long": b"The quick brown fox jumps over the lazy dog. " * 40,
})

# Byte 0: bit 0 text at the pages' end, bit 1 overlap, bits 2-7 the shift
# (value - 32) * 5 / 2 bytes.
def placed(at_end, overlap, shift_code, text):
    return bytes([shift_code << 2 | overlap << 1 | at_end]) + text


PANGRAM = b"The quick brown fox jumps over the lazy dog. "
write("rot13_kernels_fuzzer", {
    "empty_at_end": placed(1, 0, 32, b""),
    "short_at_start": placed(0, 0, 32, b"@AMNZ[`amnz{"),
    "block_at_end": placed(1, 0, 32, bytes(range(1, 64))),
    "all_bytes": placed(1, 0, 32, bytes(range(1, 256))),
    "long_at_end": placed(1, 0, 32, PANGRAM * 40),
    "in_place": placed(0, 1, 32, PANGRAM * 10),
    "8_above": placed(1, 1, 35, PANGRAM * 30),
    "block_above": placed(0, 1, 58, PANGRAM * 30),
    "80_above": placed(1, 1, 63, PANGRAM * 30),
    "8_below": placed(0, 1, 29, PANGRAM * 30),
    "80_below": placed(1, 1, 0, PANGRAM * 30),
})

write("arguments_fuzzer", {
    "empty": b"",
    "number": b"-1.5e3",
    "nan": b"nan",
    "hex": b"0x1p3",
    "spaces": b" 42 ",
    "date": b"2000-02-29",
    "not_a_leap_day": b"1900-02-29",
    "year_0": b"0000-01-01",
    "year_9999": b"9999-12-31",
    "year_65535": b"65535-12-31",
    "year_65536": b"65536-01-01",
    "colon_in_month": b"2000-0:-15",
    "short_date": b"2000-1-5",
    "umlauts": "Grüße 2000".encode("utf-8"),
    "latin1_byte": b"Gr\xfc\xdfe",
    "overlong": b"\xc0\xaf",
    "surrogate": b"\xed\xa0\x80",
    "euro": "€".encode("utf-8"),
    "nul": b"a\0b",
})
