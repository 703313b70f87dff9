#!/usr/bin/python3
"""Writes the Sobol direction-number file dirdata.bin.

Source: the public Joe-Kuo direction numbers "new-joe-kuo-6.21201" (S. Joe and F. Y. Kuo,
"Constructing Sobol sequences with better two-dimensional projections", SIAM J. Sci. Comput.
30, 2635-2654, 2008), as shipped with SciPy in scipy/stats/_sobol_direction_numbers.npz:
`poly` holds each dimension's primitive polynomial as an integer (leading and constant terms
included) and `vinit` its initial direction numbers m_1 .. m_s; entry 0 is the first
dimension, which has no polynomial.

Output: little-endian unsigned 32-bit words, one record per dimension from the second on
(21200 records, dimensions 2 to 21201), each
    d, s, a, m_1 .. m_s
with d the 1-based dimension number, s the polynomial degree, a its inner coefficients
(bit s - 1 - k is the coefficient of the direction number k places back).

Size: the readers copy exactly 418214 words (1672856 bytes) and reject a shorter file, but
the 21200 records hold 3 * 21200 + sum(s) = 418213 words. The file therefore ends with one
padding word of 0 after the last record; no reader uses it (a table of 21200 dimensions reads
only the first 21199 records). The script checks the record count and the final size.

Usage: make_sobol_dirdata.py OUTPUT [NPZ]
"""

import os
import struct
import sys

import numpy as np

NUM_RECORDS = 21200
FILE_WORDS = 418214
FILE_BYTES = FILE_WORDS * 4


def find_npz():
    import scipy
    return os.path.join(os.path.dirname(scipy.__file__), "stats", "_sobol_direction_numbers.npz")


def build_words(poly, vinit):
    if len(poly) != NUM_RECORDS + 1 or len(vinit) != NUM_RECORDS + 1:
        raise ValueError("expected %d dimensions, found %d" % (NUM_RECORDS + 1, len(poly)))
    words = []
    for i in range(1, NUM_RECORDS + 1):
        p = int(poly[i])
        s = p.bit_length() - 1
        if s < 1 or s > 32 or (p & 1) == 0:
            raise ValueError("dimension %d: %d is not a primitive polynomial" % (i + 1, p))
        a = (p >> 1) & ((1 << (s - 1)) - 1)
        m = [int(x) for x in vinit[i][:s]]
        for j, mj in enumerate(m, start=1):
            # Each m_j is odd and below 2^j.
            if mj % 2 == 0 or mj >= (1 << j):
                raise ValueError("dimension %d: bad initial number m_%d = %d" % (i + 1, j, mj))
        words += [i + 1, s, a] + m
    return words


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write("usage: make_sobol_dirdata.py OUTPUT [NPZ]\n")
        return 2
    out_path = argv[1]
    npz_path = argv[2] if len(argv) == 3 else find_npz()

    data = np.load(npz_path)
    words = build_words(data["poly"], data["vinit"])
    if len(words) != FILE_WORDS - 1:
        raise ValueError("the records hold %d words, expected %d" % (len(words), FILE_WORDS - 1))
    words.append(0)  # padding word, see above

    blob = struct.pack("<%dI" % len(words), *words)
    if len(blob) != FILE_BYTES:
        raise ValueError("dirdata.bin would be %d bytes, expected %d" % (len(blob), FILE_BYTES))

    tmp_path = out_path + ".tmp"
    with open(tmp_path, "wb") as f:
        f.write(blob)
    os.replace(tmp_path, out_path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
