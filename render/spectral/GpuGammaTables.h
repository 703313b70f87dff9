#pragma once

// Coefficients k0, k1, k2 of the GPU's polynomial approximation of v^exponent on [0, 1]; the
// fourth is 1 - (k0 + k1 + k2) so that the polynomial is 1 at v = 1. Row r of the upper table
// is fitted for exponent 1 + 3 r / 256 over the bases v^4, v^3, v^2 (v), of the lower table for
// 1/4 + 0.75 r / 256 over v^2, v, v^1/2 (v^1/4). TextureSampler interpolates between rows.
extern const float gpuGammaUpperCoeffs[256][3];
extern const float gpuGammaLowerCoeffs[256][3];
