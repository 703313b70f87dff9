#!/usr/bin/python3
"""Writes render/camera/SkyLightData.cpp, the data tables of the analytic sun and sky.

Sources:
  * CIE daylight components S0, S1, S2, 300 to 830 nm at 10 nm: CIE 15:2004 "Colorimetry",
    3rd edition, Table T.2 (the same values as CIE 015 and ISO 11664-2 publish).
  * Absorption coefficients of ozone (k_o, per cm), uniformly mixed gases (k_g) and water
    vapour (k_wa): M. Iqbal, "An Introduction to Solar Radiation", Academic Press 1983,
    tables C.2.2 to C.2.4, as reprinted in the appendix of A. J. Preetham, P. Shirley,
    B. Smits, "A Practical Analytic Model for Daylight", SIGGRAPH 1999.
  * Extraterrestrial solar spectral irradiance, W/m^2/nm: no measured table can be had on
    this machine, so the table is Planck's law for the IAU 2015 nominal solar effective
    temperature (5772 K) seen at 1 AU from a sun of the IAU nominal radius
    (E = pi B(lambda, T) (R_sun / AU)^2, which integrates to the nominal total solar
    irradiance of about 1361 W/m^2), tabulated at 389 irregularly spaced wavelengths from
    350.01 to 798.83 nm (spacings 0.35 to 3.56 nm). The seven pairs below (PINNED) are
    measured values quoted by the emitter's description and replace the curve there.

Usage: make_sky_light_data.py OUTPUT.cpp
"""

import math
import sys

# --- CIE daylight components, 300..830 nm step 10 nm (54 values each) -------------------
S0 = [0.04, 6.0, 29.6, 55.3, 57.3, 61.8, 61.5, 68.8, 63.4, 65.8,
      94.8, 104.8, 105.9, 96.8, 113.9, 125.6, 125.5, 121.3, 121.3, 113.5,
      113.1, 110.8, 106.5, 108.8, 105.3, 104.4, 100.0, 96.0, 95.1, 89.1,
      90.5, 90.3, 88.4, 84.0, 85.1, 81.9, 82.6, 84.9, 81.3, 71.9,
      74.3, 76.4, 63.3, 71.7, 77.0, 65.2, 47.7, 68.6, 65.0, 66.0,
      61.0, 53.3, 58.9, 61.9]
S1 = [0.02, 4.5, 22.4, 42.0, 40.6, 41.6, 38.0, 42.4, 38.5, 35.0,
      43.4, 46.3, 43.9, 37.1, 36.7, 35.9, 32.6, 27.9, 24.3, 20.1,
      16.2, 13.2, 8.6, 6.1, 4.2, 1.9, 0.0, -1.6, -3.5, -3.5,
      -5.8, -7.2, -8.6, -9.5, -10.9, -10.7, -12.0, -14.0, -13.6, -12.0,
      -13.3, -12.9, -10.6, -11.6, -12.2, -10.2, -7.8, -11.2, -10.4, -10.6,
      -9.7, -8.3, -9.3, -9.8]
S2 = [0.0, 2.0, 4.0, 8.5, 7.8, 6.7, 5.3, 6.1, 3.0, 1.2,
      -1.1, -0.5, -0.7, -1.2, -2.6, -2.9, -2.8, -2.6, -2.6, -1.8,
      -1.5, -1.3, -1.2, -1.0, -0.5, -0.3, 0.0, 0.2, 0.5, 2.1,
      3.2, 4.1, 4.7, 5.1, 6.7, 7.3, 8.6, 9.8, 10.2, 8.3,
      9.6, 8.5, 7.0, 7.6, 8.0, 6.7, 5.2, 7.4, 6.8, 7.0,
      6.4, 5.5, 6.1, 6.5]

# --- Absorption coefficients ---------------------------------------------------------------
K_O = ([(300 + 5 * i, v) for i, v in enumerate(
          [10.0, 4.8, 2.7, 1.35, 0.8, 0.38, 0.16, 0.075, 0.04, 0.019, 0.007, 0.0])] +
       [(445 + 5 * i, v) for i, v in enumerate(
          [0.003, 0.003, 0.004, 0.006, 0.008, 0.009, 0.012, 0.014, 0.017, 0.021, 0.025, 0.03,
           0.035, 0.04, 0.045, 0.048, 0.057, 0.063, 0.07, 0.075, 0.08, 0.085, 0.095, 0.103,
           0.11, 0.12, 0.122, 0.12, 0.118, 0.115, 0.12, 0.125, 0.13, 0.12])] +
       [(620 + 10 * i, v) for i, v in enumerate(
          [0.105, 0.09, 0.079, 0.067, 0.057, 0.048, 0.036, 0.028, 0.023, 0.018, 0.014, 0.011,
           0.01, 0.009, 0.007, 0.004, 0.0, 0.0])])
K_G = [(759, 0.0), (760, 3.0), (770, 0.21), (771, 0.0)]
K_WA = [(689, 0.0), (690, 0.016), (700, 0.024), (710, 0.0125), (720, 1.0), (730, 0.87),
        (740, 0.061), (750, 0.001), (760, 0.00001), (770, 0.00001), (780, 0.0006),
        (790, 0.0175), (800, 0.036)]

# --- Extraterrestrial solar irradiance -----------------------------------------------------
PINNED = {350.01: 0.97224, 350.36: 0.99622, 389.76: 1.168, 390.26: 1.1987, 479.37: 2.105,
          795.27: 1.1324, 798.83: 1.1233}

H = 6.62607015e-34     # J s
C = 299792458.0        # m/s
K_B = 1.380649e-23     # J/K
T_SUN = 5772.0         # K, IAU 2015 Resolution B3
R_SUN = 6.957e8        # m, IAU 2015 Resolution B3
AU = 1.495978707e11    # m


def solar_irradiance(nm):
    """W/m^2/nm at 1 AU of a black-body sun."""
    lam = nm * 1e-9
    b = 2 * H * C * C / lam ** 5 / math.expm1(H * C / (lam * K_B * T_SUN))  # W/(m^2 m sr)
    return math.pi * b * (R_SUN / AU) ** 2 * 1e-9


def solar_wavelengths():
    # Evenly spaced runs between the pinned wavelengths: 389 points in all.
    runs = [(350.36, 389.76, 34), (390.26, 479.37, 77), (479.37, 795.27, 274)]
    w = [350.01]
    for a, b, n in runs:
        if abs(w[-1] - a) > 1e-9:
            w.append(a)
        w += [round(a + (b - a) * k / n, 2) for k in range(1, n + 1)]
    w.append(798.83)
    return w


def solar_table():
    w = solar_wavelengths()
    assert len(w) == 389, len(w)
    steps = [b - a for a, b in zip(w, w[1:])]
    assert min(steps) >= 0.35 - 1e-9 and max(steps) <= 3.6, (min(steps), max(steps))
    table = [(x, PINNED.get(x, float('%.5g' % solar_irradiance(x)))) for x in w]
    assert sum(1 for x, _ in table if x in PINNED) == len(PINNED)
    assert max(table, key=lambda p: p[1]) == (479.37, 2.105)
    return table


def fmt(v):
    s = repr(float(v))
    return s[:-2] if s.endswith('.0') and 'e' not in s else s


def array(name, values, per_line=8):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append('\t' + ', '.join(values[i:i + per_line]) + ',')
    return '%s =\n{\n%s\n};\n' % (name, '\n'.join(lines))


def pairs(name, table):
    return array(name, ['{ %s, %s }' % (fmt(x), fmt(v)) for x, v in table], 4)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    for s in (S0, S1, S2):
        assert len(s) == 54
    assert len(K_O) == 64
    sun = solar_table()
    out = []
    out.append('// Generated by render/camera/tools/make_sky_light_data.py (target\n'
               '// veltra_regenerate_sky_light_data), which names the sources; do not edit.\n\n'
               '#include "render/camera/SkyLightData.h"\n\n')
    out.append('// (wavelength nm, extraterrestrial solar spectral irradiance W/m^2/nm)\n')
    out.append(pairs('const double skySolarIrradiance[SKY_SOLAR_IRRADIANCE_COUNT][2]', sun))
    out.append('\n// (wavelength nm, absorption coefficient per cm of ozone)\n')
    out.append(pairs('const double skyOzoneAbsorption[SKY_OZONE_ABSORPTION_COUNT][2]', K_O))
    out.append('\n// (wavelength nm, absorption coefficient of the uniformly mixed gases)\n')
    out.append(pairs('const double skyMixedGasAbsorption[SKY_MIXED_GAS_ABSORPTION_COUNT][2]', K_G))
    out.append('\n// (wavelength nm, absorption coefficient of water vapour)\n')
    out.append(pairs('const double skyWaterVapourAbsorption[SKY_WATER_VAPOUR_ABSORPTION_COUNT][2]', K_WA))
    out.append('\n// CIE daylight components, 300 to 830 nm every 10 nm.\n')
    for name, s in (('S0', S0), ('S1', S1), ('S2', S2)):
        out.append(array('const float skyDaylight%s[SKY_DAYLIGHT_COUNT]' % name,
                         [repr(float(v)) + 'f' for v in s], 10))
        out.append('\n')
    with open(sys.argv[1], 'w', newline='\n') as f:
        f.write(''.join(out).rstrip('\n') + '\n')


if __name__ == '__main__':
    main()
