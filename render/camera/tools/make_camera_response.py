#!/usr/bin/python3
"""Writes the camera response files of data/camera_response_functions/.

The default file dscs315.txt, and one file for each of the other names of FILM_NAMES: the
film and sensor names the Cinema 4D plug-in's camera tag offers (all synthetic curves, no
measured data).

The default file's curves are synthetic: three increasing functions from [0, 1] onto [0, 1], one block each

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

Each other name gets three film-like S-curves of the same form as the third above, with a
steepness p and a midpoint h of its own per channel (from the name's place in the list), so
every file is a distinct increasing response.

Usage: make_camera_response.py OUTPUT_DIR   (writes every file)
       make_camera_response.py --list       (prints the file names, one a line)
"""

import os
import sys

POINTS = 1024
DEFAULT_NAME = "dscs315.txt"

# In the order of the camera tag's choice list.
FILM_NAMES = [
    "Advantix-100CD.txt", "Advantix-200CD.txt", "Advantix-400CD.txt", "agfachrome-ctpecisa-200CD.txt",
    "agfachrome-ctprecisa-100CD.txt", "agfachrome-rsx2-050CD.txt", "agfachrome-rsx2-100CD.txt", "agfachrome-rsx2-200CD.txt",
    "agfacolor-futura-100CD.txt", "agfacolor-futura-200CD.txt", "agfacolor-futura-400CD.txt", "agfacolor-futuraII-100CD.txt",
    "agfacolor-futuraII-200CD.txt", "agfacolor-futuraII-400C.txt", "agfacolor-hdc-100-plusCD.txt", "agfacolor-hdc-200-plusCD.txt",
    "agfacolor-hdc-400-plusCD.txt", "agfacolor-optimaII-100CD.txt", "agfacolor-optimaII-200CD.txt", "agfacolor-ultra-050-CD.txt",
    "agfacolor-vista-100CD.txt", "agfacolor-vista-200CD.txt", "agfacolor-vista-400CD.txt", "agfacolor-vista-800CD.txt",
    "agfapan-apx-025CD.txt", "agfapan-apx-100CD.txt", "agfapan-apx-400-sCD.txt", "agfapan-apx-400CD.txt", "dscs315.txt",
    "dscs315_2.txt", "dscs315_3.txt", "dscs315_4.txt", "dscs315_5.txt", "dscs315_6.txt", "Ektachrome-100-plusCD.txt",
    "Ektachrome-100CD.txt", "Ektachrome-320TCD.txt", "Ektachrome-400XCD.txt", "Ektachrome-64CD.txt", "Ektachrome-64TCD.txt",
    "Ektachrome-E100SCD.txt", "F125CD.txt", "F250CD.txt", "F400CD.txt", "FCICD.txt", "FP2900Z.txt", "Gold-100CD.txt",
    "Gold-200CD.txt", "Kodachrome-200CD.txt", "Kodachrome-25.txt", "Kodachrome-64CD.txt", "Max-Zoom-800CD.txt",
    "Portra-100TCD.txt", "Portra-160NCCD.txt", "Portra-160VCCD.txt", "Portra-400NCCD.txt", "Portra-400VCCD.txt",
    "Portra-800CD.txt",
]


def gamma(i):
    return i ** (1 / 2.2)


def srgb(i):
    return 12.92 * i if i <= 0.0031308 else 1.055 * i ** (1 / 2.4) - 0.055


def s_curve(p, h):
    hill = lambda x: x ** p / (x ** p + h ** p)
    return lambda i: (hill(i) - hill(0.0)) / (hill(1.0) - hill(0.0))


film = s_curve(1.6, 0.18)


def film_curves(index):
    """Three S-curves for the name at index of FILM_NAMES: p in [1.05, 1.65], h in [0.12, 0.36]."""
    curves = []
    for channel in range(3):
        k = (index * 7 + channel * 3) % 13
        p = 1.05 + 0.05 * k
        h = 0.12 + 0.02 * ((index + 5 * channel) % 13)
        curves.append(("film-%d-%d" % (index, channel), s_curve(p, h)))
    return curves


def number_lines(values):
    text = ["%.6f" % v for v in values]
    return [" ".join(text[k:k + 8]) for k in range(0, len(text), 8)]


def write_file(out_path, curves):
    irradiance = [j / (POINTS - 1) for j in range(POINTS)]
    lines = []
    for name, curve in curves:
        brightness = [curve(i) for i in irradiance]
        # Printed to six decimals: the curves must stay increasing.
        printed = [float("%.6f" % b) for b in brightness]
        assert all(a < b for a, b in zip(printed, printed[1:])), name
        assert printed[0] == 0.0 and printed[-1] == 1.0, name
        lines += [name, "graph", "I ="]
        lines += number_lines(irradiance)
        lines += ["B ="]
        lines += number_lines(brightness)

    tmp_path = out_path + ".tmp"
    with open(tmp_path, "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(tmp_path, out_path)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    if sys.argv[1] == "--list":
        print("\n".join(FILM_NAMES))
        return
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    for index, name in enumerate(FILM_NAMES):
        if name == DEFAULT_NAME:
            curves = (("gamma-2.2", gamma), ("sRGB", srgb), ("film-sigmoid", film))
        else:
            curves = film_curves(index)
        write_file(os.path.join(out_dir, name), curves)


if __name__ == "__main__":
    main()
