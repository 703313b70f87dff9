#!/usr/bin/python3
"""Writes render/materials/MiePhaseTablesData.cpp: the haze and cumulus Mie phase tables.

Each table holds the scattering function of a polydispersion of spheres, the mean over the
size distribution of the differential scattering cross-section
    dsigma/dOmega(theta) = (|S1(theta)|^2 + |S2(theta)|^2) / (2 k^2),
at theta = i * 0.1 degrees, i = 0..1800, for the 11 wavelengths 390 + 31 k nm, k = 0..10.
S1 and S2 are the amplitude functions of the Mie series for a homogeneous sphere (the
logarithmic derivative D_n(mx) by downward recurrence, the Riccati-Bessel functions by upward
recurrence, n up to x + 4 x^(1/3) + 2).

Size distributions (radius r in micrometres), modified gamma n(r) ~ r^alpha exp(-b r^gamma):
  haze:    haze aerosol, alpha = 1, gamma = 1/2, refractive index 1.333 (a Deirmendjian
           "haze M" type distribution of wet aerosol, its b fitted below);
  cumulus: cumulus water droplets, alpha = 6, gamma = 1, refractive index 1.333 (a
           Deirmendjian "C.1" type distribution, its b, so its mode radius 6/b, fitted below).
The one free parameter of each distribution is fitted to the reference values (the forward
to side fall-off and the width of the forward peak; see REFERENCE), then each family gets one
scale factor, common to its 11 wavelengths, so that the wavelength dependence stays physical.

Check: after scaling, every reference value is matched within a factor TOLERANCE (1.75; the
fit's largest misses are the cumulus glory at 180 degrees, where the Mie series ripples with
droplet size, and the haze at 700 nm); the tool fails (exit status 1) otherwise. Only the
shape of a table matters to the renderer, which normalises it.

Usage: make_mie_tables.py OUTPUT.cpp   (needs numpy and scipy)
"""

import sys

import numpy as np
from scipy.optimize import minimize_scalar

N_ANGLES = 1801
WAVELENGTHS_NM = [390.0 + 31.0 * k for k in range(11)]
TOLERANCE = 1.75 # largest allowed ratio, either way, between a table value and its reference

# (wavelength nm, angle index) -> reference value, per family.
REFERENCE = {
    "haze": {
        390.0: [0.45003, 0.44041, 0.13567, 0.00080779, 0.0018324],
        545.0: [0.28103, 0.27782, 0.12609, 0.00082205, 0.0012576],
        700.0: [0.14658, 0.14553, 0.080771, 0.00049807, 0.00064234],
    },
    "cumulus": {
        390.0: [219.76, 92.065, 0.40741, 0.0016454, 0.021439],
        545.0: [114.91, 71.033, 0.42514, 0.002147, 0.04709],
        700.0: [74.56, 55.0, 0.48665, 0.0024907, 0.038259],
    },
}
REFERENCE_INDICES = [0, 10, 100, 900, 1800]


def pi_tau(mu, n_max):
    """Angular functions pi_n(mu), tau_n(mu) for n = 1..n_max, shape (len(mu), n_max)."""
    pi = np.zeros((len(mu), n_max))
    tau = np.zeros((len(mu), n_max))
    p_prev = np.zeros_like(mu) # pi_0
    p = np.ones_like(mu)       # pi_1
    for n in range(1, n_max + 1):
        pi[:, n - 1] = p
        tau[:, n - 1] = n * mu * p - (n + 1) * p_prev
        p_next = ((2 * n + 1) * mu * p - (n + 1) * p_prev) / n
        p_prev, p = p, p_next
    return pi, tau


def mie_coefficients(x, m, n_max):
    """a_n, b_n for the size parameters x (array), shape (len(x), n_max); zero beyond each
    sphere's own term count."""
    mx = m * x
    n_stop = np.floor(x + 4.0 * np.cbrt(x) + 2.0).astype(int)
    n_start = int(max(n_max, np.max(np.abs(mx)))) + 16
    # D_n(mx) by downward recurrence from 0.
    d = np.zeros((len(x), n_start + 1), dtype=complex)
    for n in range(n_start, 0, -1):
        d[:, n - 1] = n / mx - 1.0 / (d[:, n] + n / mx)
    a = np.zeros((len(x), n_max), dtype=complex)
    b = np.zeros((len(x), n_max), dtype=complex)
    psi0, psi1 = np.cos(x), np.sin(x)   # psi_{-1}, psi_0
    chi0, chi1 = -np.sin(x), np.cos(x)  # chi_{-1}, chi_0
    xi1 = psi1 - 1j * chi1
    with np.errstate(all="ignore"):
        for n in range(1, n_max + 1):
            live = n <= n_stop
            psi = np.where(live, (2 * n - 1) / x * psi1 - psi0, 0.0)
            chi = np.where(live, (2 * n - 1) / x * chi1 - chi0, 1.0)
            xi = psi - 1j * chi
            dn = d[:, n]
            ta = dn / m + n / x
            tb = m * dn + n / x
            a[:, n - 1] = np.where(live, (ta * psi - psi1) / (ta * xi - xi1), 0.0)
            b[:, n - 1] = np.where(live, (tb * psi - psi1) / (tb * xi - xi1), 0.0)
            psi0, psi1 = psi1, psi
            chi0, chi1 = chi1, chi
            xi1 = xi
    return a, b


def scattering_function(theta, wavelength_nm, radii_um, weights, m):
    """Sum over the radii of weight * dsigma/dOmega (um^2/sr) at the angles theta."""
    k = 2.0 * np.pi / (wavelength_nm * 1e-3)
    x = k * radii_um
    n_max = int(np.max(x + 4.0 * np.cbrt(x) + 2.0)) + 1
    a, b = mie_coefficients(x, m, n_max)
    n = np.arange(1, n_max + 1)
    c = (2 * n + 1) / (n * (n + 1.0))
    pi, tau = pi_tau(np.cos(theta), n_max)
    ca, cb = (a * c).T, (b * c).T # (n_max, radii)
    s1 = pi @ ca + tau @ cb
    s2 = tau @ ca + pi @ cb
    intensity = 0.5 * (np.abs(s1) ** 2 + np.abs(s2) ** 2) / (k * k)
    return intensity @ weights


class Family:
    def __init__(self, name, m, r_min, r_max, count, alpha, gamma):
        self.name = name
        self.m = m
        self.r = np.geomspace(r_min, r_max, count)
        self.dr = np.gradient(self.r)
        self.alpha = alpha
        self.gamma = gamma

    def weights(self, b):
        # Normalised number distribution; log-space exponent keeps large b finite.
        log_n = self.alpha * np.log(self.r) - b * self.r ** self.gamma
        w = np.exp(log_n - np.max(log_n)) * self.dr
        return w / np.sum(w)

    def table(self, theta, wavelength_nm, b):
        return scattering_function(theta, wavelength_nm, self.r, self.weights(b), self.m)


def reference_angles():
    return np.radians(0.1 * np.array(REFERENCE_INDICES, dtype=float))


def log_misfit(family, b):
    """Best common log scale and the RMS log error over the reference values for parameter b."""
    theta = reference_angles()
    logs_model, logs_ref = [], []
    for wl, ref in REFERENCE[family.name].items():
        logs_model.append(np.log(family.table(theta, wl, b)))
        logs_ref.append(np.log(np.array(ref)))
    logs_model = np.concatenate(logs_model)
    logs_ref = np.concatenate(logs_ref)
    log_scale = np.mean(logs_ref - logs_model)
    return log_scale, np.sqrt(np.mean((logs_model + log_scale - logs_ref) ** 2))


def fit(family, b_range):
    result = minimize_scalar(lambda b: log_misfit(family, b)[1], bounds=b_range, method="bounded",
                             options={"xatol": 1e-3})
    b = result.x
    log_scale, rms = log_misfit(family, b)
    return b, np.exp(log_scale), rms


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out_path = sys.argv[1]

    families = [
        (Family("haze", 1.333, 0.005, 10.0, 700, 1.0, 0.5), (4.0, 30.0)),
        (Family("cumulus", 1.333, 0.05, 25.0, 900, 6.0, 1.0), (0.8, 3.0)),
    ]
    theta = np.radians(0.1 * np.arange(N_ANGLES))
    tables = {}
    failed = False
    for family, b_range in families:
        b, scale, rms = fit(family, b_range)
        print("%s: b = %.4f, scale = %.6g, rms log error %.3f" % (family.name, b, scale, rms))
        rows = []
        for wl in WAVELENGTHS_NM:
            values = scale * family.table(theta, wl, b)
            assert np.all(np.isfinite(values)) and np.all(values > 0), (family.name, wl)
            rows.append(values)
            if wl in REFERENCE[family.name]:
                got = values[REFERENCE_INDICES]
                ref = np.array(REFERENCE[family.name][wl])
                ratio = got / ref
                print("  %g nm: %s" % (wl, " ".join("%.4g (ref %.5g)" % (g, r) for g, r in zip(got, ref))))
                if np.any(ratio > TOLERANCE) or np.any(ratio < 1.0 / TOLERANCE):
                    print("  FAILED: a value is off its reference by more than a factor %g" % TOLERANCE)
                    failed = True
        tables[family.name] = rows
    if failed:
        sys.exit(1)

    lines = [
        "// Generated by render/materials/tools/make_mie_tables.py; do not edit. Rebuild with the",
        "// target veltra_regenerate_mie_tables.",
        "",
        '#include "render/materials/MiePhaseTables.h"',
        "",
    ]
    for name, array in (("haze", "MiePhaseTables::haze"), ("cumulus", "MiePhaseTables::cumulus")):
        lines.append("const float %s[MiePhaseTables::NUM_WAVELENGTHS][MiePhaseTables::NUM_ANGLES] = {" % array)
        for wl, values in zip(WAVELENGTHS_NM, tables[name]):
            lines.append("\t{ // %g nm" % wl)
            text = ["%.6ef" % v for v in values]
            for k in range(0, len(text), 8):
                lines.append("\t\t" + ", ".join(text[k:k + 8]) + ",")
            lines.append("\t},")
        lines.append("};")
        lines.append("")
    with open(out_path, "w", newline="\n") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
