#!/usr/bin/python3
"""Writes the default camera response file, data/camera_response_functions/dscs315.txt.

The curves are synthetic: three increasing functions from [0, 1] onto [0, 1], one block each
(red, green, blue, in that order):
  1. a power-law gamma, B = I^(1/2.2);
  2. the sRGB transfer curve (IEC 61966-2-1): 12.92 I up to 0.0031308,
     1.055 I^(1/2.4) - 0.055 above;
  3. a film-like S-curve in log exposure, the Hill function I^p / (I^p + h^p) with p = 1.6
     and h = 0.18, rescaled to run from 0 to 1.

Format of each block: a name line, a type line and the line "I =", then 1024 irradiance
values I = j / 1023, the line "B =", then the 1024 brightness values; numbers are written
eight to a line. The renderer reads 3 lines, 1024 numbers, one label line and 1024 numbers
per block.

Usage: make_camera_response.py OUTPUT
"""

import os
import sys

POINTS = 1024


def gamma(i):
    return i ** (1 / 2.2)


def srgb(i):
    return 12.92 * i if i <= 0.0031308 else 1.055 * i ** (1 / 2.4) - 0.055


def film(i):
    p, h = 1.6, 0.18
    hill = lambda x: x ** p / (x ** p + h ** p)
    return (hill(i) - hill(0.0)) / (hill(1.0) - hill(0.0))


def number_lines(values):
    text = ["%.6f" % v for v in values]
    return [" ".join(text[k:k + 8]) for k in range(0, len(text), 8)]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out_path = sys.argv[1]

    irradiance = [j / (POINTS - 1) for j in range(POINTS)]
    lines = []
    for name, curve in (("gamma-2.2", gamma), ("sRGB", srgb), ("film-sigmoid", film)):
        brightness = [curve(i) for i in irradiance]
        # Printed to six decimals: the curves must stay increasing.
        printed = [float("%.6f" % b) for b in brightness]
        assert all(a < b for a, b in zip(printed, printed[1:])), name
        assert printed[0] == 0.0 and printed[-1] == 1.0, name
        lines += [name, "graph", "I ="]
        lines += number_lines(irradiance)
        lines += ["B ="]
        lines += number_lines(brightness)

    os.makedirs(os.path.dirname(os.path.abspath(out_path)), exist_ok=True)
    tmp_path = out_path + ".tmp"
    with open(tmp_path, "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(tmp_path, out_path)


if __name__ == "__main__":
    main()
