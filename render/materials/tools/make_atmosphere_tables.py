#!/usr/bin/python3
"""Writes AtmosphereTablesData.cpp: the constant tables of the atmosphere medium.

    make_atmosphere_tables.py OUTPUT.cpp

1. Air density, kg/m^3, at 0, 100, ..., 80000 m (801 values).

   From the U.S. Standard Atmosphere 1976: the hydrostatic equation with the ideal gas law
   over its seven layers of constant lapse rate (base geopotential heights 0, 11, 20, 32, 47,
   51, 71 km; lapse rates -6.5, 0, +1.0, +2.8, 0, -2.8, -2.0 K/km; sea level 288.15 K and
   101325 Pa; g0 = 9.80665 m/s^2, M = 0.0289644 kg/mol, R* = 8.31432 J/(mol K)). The mean
   molecular weight is constant below 80 km, so no correction for it is needed here.

   The renderer's table is indexed by height above the planet surface and is pinned to a set
   of reference rows (1.225 at 0 m, 1.11164 at 1 km, ..., 1.57005e-5 at 80 km). Those rows
   are the model evaluated with the row height taken as geopotential height (they agree with
   it to about 2e-6 relative; with geometric height they would differ by up to 15% at 80 km),
   so that is how the model is evaluated. The small remaining difference is removed by a
   smooth correction: the logarithm of reference / model at the reference rows, interpolated
   by a cubic spline (natural ends) over height, is added to the logarithm of the model. The
   reference rows thus hold exactly and the profile stays smooth and strictly decreasing
   (both checked below).

2. Ozone absorption cross-section, cm^2 per molecule, at 300, 305, ..., 800 nm (101 values).

   NO PUBLISHED TABLE WAS REACHABLE when this tool was written (no network, no packaged data
   set). The values are therefore a SMOOTH APPROXIMATE CURVE, not measured data: a monotone
   cubic (PCHIP) interpolation in log10(sigma) through
     - the three reference values the renderer is pinned to: 3.7365e-19 at 300 nm,
       5.1003e-21 at 600 nm and 1.4510e-22 at 800 nm (held exactly), and
     - approximate shape anchors for the room-temperature spectrum (the steep fall of the
       Huggins bands to a minimum near 380-390 nm, the broad Chappuis band rising from about
       400 nm to its maximum near 600 nm and falling towards the near infrared), rounded
       values of the order of magnitude reported in the laboratory literature.
   The band structure (the Huggins and Chappuis ripples) is not reproduced. Replace
   OZONE_ANCHORS by a published table when one is available; the renderer reads the curve
   only from 390 to 700 nm, where it is smooth either way.

Needs numpy and scipy (/usr/bin/python3). Runs in well under a second.
"""

import sys

import numpy as np
from scipy.interpolate import CubicSpline, PchipInterpolator


# ------------------------------------------------------------------ air density

G0 = 9.80665        # m/s^2
M_AIR = 0.0289644   # kg/mol
R_STAR = 8.31432    # J/(mol K), the value the 1976 standard uses

LAYER_BASE = np.array([0.0, 11000.0, 20000.0, 32000.0, 47000.0, 51000.0, 71000.0, 84852.0])  # geopotential m
LAPSE = np.array([-0.0065, 0.0, 0.001, 0.0028, 0.0, -0.0028, -0.002])  # K per geopotential m


def _layer_bases():
    temps, pressures = [288.15], [101325.0]
    for i in range(len(LAPSE) - 1):
        dh = LAYER_BASE[i + 1] - LAYER_BASE[i]
        t, p = temps[i], pressures[i]
        if LAPSE[i] == 0:
            p_next = p * np.exp(-G0 * M_AIR * dh / (R_STAR * t))
        else:
            p_next = p * (t / (t + LAPSE[i] * dh)) ** (G0 * M_AIR / (R_STAR * LAPSE[i]))
        temps.append(t + LAPSE[i] * dh)
        pressures.append(p_next)
    return temps, pressures


LAYER_T, LAYER_P = _layer_bases()


def standard_density(h):
    """Density (kg/m^3) of the 1976 standard atmosphere at geopotential height h (m), 0..84852."""
    i = min(int(np.searchsorted(LAYER_BASE, h, side="right")) - 1, len(LAPSE) - 1)
    dh = h - LAYER_BASE[i]
    t = LAYER_T[i] + LAPSE[i] * dh
    if LAPSE[i] == 0:
        p = LAYER_P[i] * np.exp(-G0 * M_AIR * dh / (R_STAR * LAYER_T[i]))
    else:
        p = LAYER_P[i] * (LAYER_T[i] / t) ** (G0 * M_AIR / (R_STAR * LAPSE[i]))
    return p * M_AIR / (R_STAR * t)


# (height m, density kg/m^3) the table must hold exactly.
AIR_REFERENCE_ROWS = [
    (0, 1.225), (1000, 1.11164), (5000, 0.736116), (10000, 0.412707), (20000, 0.0880349),
    (40000, 0.00385101), (60000, 0.000288321), (80000, 1.57005e-5),
]


def air_densities():
    heights = np.arange(801) * 100.0
    model = np.array([standard_density(h) for h in heights])
    ref_h = np.array([h for h, _ in AIR_REFERENCE_ROWS], dtype=float)
    ref_v = np.array([v for _, v in AIR_REFERENCE_ROWS])
    log_ratio = np.log(ref_v) - np.log([standard_density(h) for h in ref_h])
    correction = CubicSpline(ref_h, log_ratio, bc_type="natural")
    rho = model * np.exp(correction(heights))
    for h, v in AIR_REFERENCE_ROWS:
        row = int(h) // 100
        assert abs(rho[row] / v - 1) < 1e-12, (h, rho[row], v)
        rho[row] = v
    assert np.all(np.abs(correction(heights)) < 1e-4), "the correction should stay tiny"
    assert np.all(np.diff(rho) < 0), "densities must fall with height"
    return rho


# ------------------------------------------------------------------ ozone cross-section

# (wavelength nm, cm^2). The three marked rows are the reference values; the others are the
# approximate shape anchors described above (NOT a measured table).
OZONE_ANCHORS = [
    (300, 3.7365e-19),  # reference
    (310, 1.0e-19), (320, 2.6e-20), (330, 5.0e-21), (340, 9.0e-22), (350, 1.7e-22),
    (360, 4.0e-23), (370, 1.2e-23), (380, 5.0e-24), (390, 5.0e-24), (400, 1.0e-23),
    (410, 1.8e-23), (420, 4.0e-23), (430, 8.5e-23), (440, 1.7e-22), (450, 3.0e-22),
    (465, 5.5e-22), (480, 8.8e-22), (500, 1.5e-21), (525, 2.3e-21), (550, 3.3e-21),
    (575, 4.6e-21),
    (600, 5.1003e-21),  # reference
    (625, 4.1e-21), (650, 2.4e-21), (675, 1.45e-21), (700, 8.8e-22), (725, 5.5e-22),
    (750, 3.6e-22), (775, 2.3e-22),
    (800, 1.4510e-22),  # reference
]


def ozone_cross_sections():
    x = np.array([a for a, _ in OZONE_ANCHORS], dtype=float)
    y = np.log10([b for _, b in OZONE_ANCHORS])
    curve = PchipInterpolator(x, y)
    wavelengths = 300.0 + 5.0 * np.arange(101)
    sigma = 10.0 ** curve(wavelengths)
    for wl, v in OZONE_ANCHORS:
        k = int(round((wl - 300) / 5))
        assert abs(sigma[k] / v - 1) < 1e-12
        sigma[k] = v
    # The Chappuis maximum of the visible range lies at 600 nm.
    vis = (wavelengths >= 450) & (wavelengths <= 800)
    assert wavelengths[vis][np.argmax(sigma[vis])] == 600.0
    return sigma


# ------------------------------------------------------------------ output

def format_rows(values, per_line, label):
    lines = []
    for i in range(0, len(values), per_line):
        chunk = values[i:i + per_line]
        lines.append("\t" + " ".join("%sf," % np.format_float_scientific(np.float32(v), unique=True, trim="0")
                                     for v in chunk) + "  // " + label(i))
    return "\n".join(lines)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: make_atmosphere_tables.py OUTPUT.cpp\n")
        return 2
    rho = air_densities()
    sigma = ozone_cross_sections()
    out = []
    out.append("// Generated by render/materials/tools/make_atmosphere_tables.py; do not edit. Rebuild with the")
    out.append("// target veltra_regenerate_atmosphere_tables.")
    out.append("")
    out.append('#include "render/materials/AtmosphereTables.h"')
    out.append("")
    out.append("// U.S. Standard Atmosphere 1976, kg/m^3, every 100 m from 0 to 80000 m.")
    out.append("const float AtmosphereTables::air_density[AtmosphereTables::NUM_AIR_DENSITIES] = {")
    out.append(format_rows(rho, 8, lambda i: "%d m" % (i * 100)))
    out.append("};")
    out.append("")
    out.append("// Ozone absorption cross-section, cm^2 per molecule, every 5 nm from 300 to 800 nm: a smooth")
    out.append("// approximate curve through three reference values (see the generator), not measured data.")
    out.append("const float AtmosphereTables::ozone_cross_section[AtmosphereTables::NUM_OZONE_CROSS_SECTIONS] = {")
    out.append(format_rows(sigma, 6, lambda i: "%d nm" % (300 + 5 * i)))
    out.append("};")
    out.append("")
    with open(sys.argv[1], "w", newline="\n") as f:
        f.write("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
