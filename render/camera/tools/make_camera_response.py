#!/usr/bin/python3
"""Writes the camera response files of data/camera_response_functions/.

The default file dscs315.txt, and one file for each of the other names of FILM_NAMES: the
film and sensor names the Cinema 4D plug-in's camera tag offers (all synthetic curves, no
measured data).

Every file holds one increasing function from [0, 1] onto [0, 1] three times, one block each
for red, green and blue: the channels share their curve, so that a neutral exposure (equal
red, green and blue after white balance) stays neutral on the picture, as on a colour-balanced
film or sensor.
  - dscs315.txt (a digital still camera): the sRGB transfer curve (IEC 61966-2-1), 12.92 I up
    to 0.0031308, 1.055 I^(1/2.4) - 0.055 above;
  - every other name: a film-like S-curve in log exposure, the Hill function
    I^p / (I^p + h^p) rescaled to run from 0 to 1, with a steepness p in [1.05, 1.65] and a
    midpoint h in [0.12, 0.36] of its own (from the name's place in the list), so every file
    is a distinct increasing response.

Format of each block: a name line, a type line and the line "I =", then 1024 irradiance
values I = j / 1023, the line "B =", then the 1024 brightness values; numbers are written
eight to a line. The renderer reads 3 lines, 1024 numbers, one label line and 1024 numbers
per block.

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


def srgb(i):
    return 12.92 * i if i <= 0.0031308 else 1.055 * i ** (1 / 2.4) - 0.055


def s_curve(p, h):
    hill = lambda x: x ** p / (x ** p + h ** p)
    return lambda i: (hill(i) - hill(0.0)) / (hill(1.0) - hill(0.0))


def film_curve(index):
    """The S-curve of the name at index of FILM_NAMES: p in [1.05, 1.65], h in [0.12, 0.36]."""
    return s_curve(*film_parameters(index))


def film_parameters(index):
    # Names 13 places apart get the same steepness and differing midpoints.
    return 1.05 + 0.05 * ((index * 7) % 13), 0.12 + 0.02 * ((index + index // 13) % 13)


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
    assert len(set(map(film_parameters, range(len(FILM_NAMES))))) == len(FILM_NAMES)
    os.makedirs(out_dir, exist_ok=True)
    for index, name in enumerate(FILM_NAMES):
        if name == DEFAULT_NAME:
            label, curve = "sRGB", srgb
        else:
            label, curve = "film-%d" % index, film_curve(index)
        # One curve for all three channels: a grey stays grey.
        curves = [(label + "-" + channel, curve) for channel in ("red", "green", "blue")]
        write_file(os.path.join(out_dir, name), curves)


if __name__ == "__main__":
    main()
