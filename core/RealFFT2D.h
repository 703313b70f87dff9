#pragma once

// Two-dimensional discrete Fourier transform of real data, in place (Ooura's radix-4 real
// 2-D DFT, rows given as pointers).
namespace RealFFT2D
{

// a: n1 row pointers to rows of n2 doubles; n1 a power of two >= 2, n2 a power of two >= 4.
// ip: int work array of at least 2 + sqrt(max(n1, n2 / 2)) entries; ip[0] = 0 before the
//     first call makes the tables be built.
// w:  double work array of at least max(n1 / 2, n2 / 4) + n2 / 4 entries (the tables).
// ip and w may be reused for further transforms of the same or smaller sizes.
//
// isgn >= 0, forward: with R[k1][k2] + i I[k1][k2] = sum a[j1][j2] exp(+2 pi i (j1 k1 / n1 + j2 k2 / n2)),
//   a[k1][2 k2], a[k1][2 k2 + 1] = R[k1][k2], I[k1][k2]      0 <= k1 < n1, 0 < k2 < n2/2
//   a[k1][0], a[k1][1]           = R[k1][0], I[k1][0]        0 < k1 < n1/2
//   a[n1 - k1][1], a[n1 - k1][0] = R[k1][n2/2], -I[k1][n2/2] 0 < k1 < n1/2
//   a[0][0], a[0][1]             = R[0][0], R[0][n2/2]
//   a[n1/2][0], a[n1/2][1]       = R[n1/2][0], R[n1/2][n2/2]
// isgn < 0, inverse from that layout without scaling: forward then inverse multiplies the
// input by n1 * n2 / 2.
void transform(int n1, int n2, int isgn, double** a, int* ip, double* w);

} // namespace RealFFT2D
