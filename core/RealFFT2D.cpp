#include "core/RealFFT2D.h"

#include <cmath>

namespace RealFFT2D
{
namespace
{

// Bit reversal of the n / 2 complex entries of a sequence of n doubles. The offsets are
// built in ip; swap(j1, k1) exchanges the complex entries starting at doubles j1 and k1.
template <class Swap>
void bitReverse(int n, int* ip, Swap swap)
{
	ip[0] = 0;
	int l = n;
	int m = 1;
	while((m << 3) < l)
	{
		l >>= 1;
		for(int j = 0; j < m; ++j)
			ip[m + j] = ip[j] + l;
		m <<= 1;
	}
	const int m2 = 2 * m;
	if((m << 3) == l)
	{
		for(int k = 0; k < m; ++k)
		{
			for(int j = 0; j < k; ++j)
			{
				int j1 = 2 * j + ip[k];
				int k1 = 2 * k + ip[j];
				swap(j1, k1);
				j1 += m2;
				k1 += 2 * m2;
				swap(j1, k1);
				j1 += m2;
				k1 -= m2;
				swap(j1, k1);
				j1 += m2;
				k1 += 2 * m2;
				swap(j1, k1);
			}
			const int j1 = 2 * k + m2 + ip[k];
			swap(j1, j1 + m2);
		}
	}
	else
	{
		for(int k = 1; k < m; ++k)
			for(int j = 0; j < k; ++j)
			{
				int j1 = 2 * j + ip[k];
				int k1 = 2 * k + ip[j];
				swap(j1, k1);
				j1 += m2;
				k1 += m2;
				swap(j1, k1);
			}
	}
}


void swapComplex(double* a, int j1, int k1)
{
	const double xr = a[j1], xi = a[j1 + 1];
	a[j1] = a[k1];
	a[j1 + 1] = a[k1 + 1];
	a[k1] = xr;
	a[k1 + 1] = xi;
}


// Twiddle table: nw doubles, the nw / 2 complex values exp(i k pi / nw) for k < nw / 2 (the
// first quadrant of a circle of 2 nw steps), stored in bit-reversed order.
void makeTwiddles(int nw, int* ip, double* w)
{
	ip[0] = nw;
	ip[1] = 1;
	if(nw > 2)
	{
		const int h = nw >> 1;
		const double delta = std::atan(1.0) / h;
		w[0] = 1;
		w[1] = 0;
		w[h] = std::cos(delta * h);
		w[h + 1] = w[h];
		for(int j = 2; j < h; j += 2)
		{
			const double x = std::cos(delta * j);
			const double y = std::sin(delta * j);
			w[j] = x;
			w[j + 1] = y;
			w[nw - j] = y;
			w[nw - j + 1] = x;
		}
		bitReverse(nw, ip + 2, [w](int j1, int k1) { swapComplex(w, j1, k1); });
	}
}


// Cosine table of the real-data step: c[j] = cos(j pi / (2 nc)) / 2 for j < nc.
void makeCosines(int nc, int* ip, double* c)
{
	ip[1] = nc;
	if(nc > 1)
	{
		const int h = nc >> 1;
		const double delta = std::atan(1.0) / h;
		c[0] = 0.5;
		c[h] = 0.5 * std::cos(delta * h);
		for(int j = 1; j < h; ++j)
		{
			c[j] = 0.5 * std::cos(delta * j);
			c[nc - j] = 0.5 * std::sin(delta * j);
		}
	}
}


// exp(+-2 pi i t / len) read from the twiddle table (len a power of two, at most 2 nw).
struct Twiddles
{
	const double* w;
	int nw;

	void get(int t, int len, bool inverse, double& re, double& im) const
	{
		if(t == 0)
		{
			re = 1;
			im = 0;
			return;
		}
		const int quarter = nw >> 1; // complex entries in the table
		const int u = t * ((2 * nw) / len);
		const int q = u / quarter;
		const int r = u % quarter;
		double c = 1, s = 0;
		if(r != 0)
		{
			int rev = 0;
			for(int bit = quarter >> 1, v = r; bit > 0; bit >>= 1, v >>= 1)
				rev = (rev << 1) | (v & 1);
			c = w[2 * rev];
			s = w[2 * rev + 1];
		}
		// Times i^q.
		switch(q & 3)
		{
		case 0: re = c; im = s; break;
		case 1: re = -s; im = c; break;
		case 2: re = -c; im = -s; break;
		default: re = s; im = -c; break;
		}
		if(inverse)
			im = -im;
	}
};


// In-place complex DFT of length len whose input is already in bit-reversed order. Element
// p of the sequence is the complex pair at elem(p)[2 k], elem(p)[2 k + 1] for each of the
// num_pairs independent sequences k. Radix-4 stages, then a radix-2 stage when len is not a
// power of four. Forward uses exp(+i ...), inverse exp(-i ...), unscaled.
template <class Elem>
void complexFFT(int len, bool inverse, const Twiddles& tw, Elem elem, int num_pairs)
{
	const double isign = inverse ? -1.0 : 1.0;
	int l = 1;
	for(; 4 * l <= len; l *= 4)
	{
		for(int j = 0; j < l; ++j)
		{
			double w1r, w1i, w2r, w2i, w3r, w3i;
			tw.get(j, 4 * l, inverse, w1r, w1i);
			tw.get(2 * j, 4 * l, inverse, w2r, w2i);
			tw.get(3 * j, 4 * l, inverse, w3r, w3i);
			for(int b = 0; b < len; b += 4 * l)
			{
				// The four sub-transforms sit in the order of residues 0, 2, 1, 3.
				double* p0 = elem(b + j);
				double* p1 = elem(b + j + l);
				double* p2 = elem(b + j + 2 * l);
				double* p3 = elem(b + j + 3 * l);
				for(int k = 0; k < num_pairs; ++k)
				{
					const int re = 2 * k, im = 2 * k + 1;
					const double a0r = p0[re], a0i = p0[im];
					const double b2r = p1[re] * w2r - p1[im] * w2i, b2i = p1[re] * w2i + p1[im] * w2r;
					const double b1r = p2[re] * w1r - p2[im] * w1i, b1i = p2[re] * w1i + p2[im] * w1r;
					const double b3r = p3[re] * w3r - p3[im] * w3i, b3i = p3[re] * w3i + p3[im] * w3r;

					const double t0r = a0r + b2r, t0i = a0i + b2i;
					const double t1r = a0r - b2r, t1i = a0i - b2i;
					const double t2r = b1r + b3r, t2i = b1i + b3i;
					const double t3r = b1r - b3r, t3i = b1i - b3i;

					p0[re] = t0r + t2r;
					p0[im] = t0i + t2i;
					p2[re] = t0r - t2r;
					p2[im] = t0i - t2i;
					// t1 +- i t3 (the sign of i follows the direction)
					p1[re] = t1r - isign * t3i;
					p1[im] = t1i + isign * t3r;
					p3[re] = t1r + isign * t3i;
					p3[im] = t1i - isign * t3r;
				}
			}
		}
	}
	if(2 * l == len)
	{
		for(int j = 0; j < l; ++j)
		{
			double wr, wi;
			tw.get(j, 2 * l, inverse, wr, wi);
			for(int b = 0; b < len; b += 2 * l)
			{
				double* p0 = elem(b + j);
				double* p1 = elem(b + j + l);
				for(int k = 0; k < num_pairs; ++k)
				{
					const int re = 2 * k, im = 2 * k + 1;
					const double or_ = p1[re] * wr - p1[im] * wi, oi = p1[re] * wi + p1[im] * wr;
					const double er = p0[re], ei = p0[im];
					p0[re] = er + or_;
					p0[im] = ei + oi;
					p1[re] = er - or_;
					p1[im] = ei - oi;
				}
			}
		}
	}
}


// Forward: turns the complex DFT of the n / 2 pairs of a real row into the row's real DFT
// (bins 1 .. n / 2 - 1; bins 0 and n / 2 are left packed in a[0], a[1]). Inverse: the reverse,
// a real row's spectrum back to the complex spectrum of its pairs (times one half).
void realStep(int n, double* a, int nc, const double* c, bool inverse)
{
	const double isign = inverse ? -1.0 : 1.0;
	const int m = n >> 1;
	const int ks = 2 * nc / m;
	int kk = 0;
	for(int j = 2; j < m; j += 2)
	{
		const int k = n - j;
		kk += ks;
		const double wkr = 0.5 - c[nc - kk];
		const double wki = c[kk];
		const double xr = a[j] - a[k];
		const double xi = a[j + 1] + a[k + 1];
		const double yr = wkr * xr - isign * wki * xi;
		const double yi = wkr * xi + isign * wki * xr;
		a[j] -= yr;
		a[j + 1] -= yi;
		a[k] += yr;
		a[k + 1] -= yi;
	}
}

} // namespace


void transform(int n1, int n2, int isgn, double** a, int* ip, double* w)
{
	int n = n1 << 1;
	if(n < n2)
		n = n2;
	int nw = ip[0];
	if(n > (nw << 2))
	{
		nw = n >> 2;
		makeTwiddles(nw, ip, w);
	}
	int nc = ip[1];
	if(n2 > (nc << 2))
	{
		nc = n2 >> 2;
		makeCosines(nc, ip, w + nw);
	}
	const double* c = w + nw;
	const Twiddles tw{ w, nw };
	const int n1h = n1 >> 1;
	const int row_len = n2 >> 1; // complex entries per row

	auto swapRows = [a, n2](int j1, int k1)
	{
		double* r0 = a[j1 >> 1];
		double* r1 = a[k1 >> 1];
		for(int i = 0; i < n2; ++i)
		{
			const double t = r0[i];
			r0[i] = r1[i];
			r1[i] = t;
		}
	};
	auto rowElem = [a](int p) { return a[p]; };

	if(isgn >= 0)
	{
		for(int i = 0; i < n1; ++i)
		{
			double* row = a[i];
			if(n2 > 4)
				bitReverse(n2, ip + 2, [row](int j1, int k1) { swapComplex(row, j1, k1); });
			complexFFT(row_len, /*inverse=*/false, tw, [row](int p) { return row + 2 * p; }, 1);
			if(n2 > 4)
				realStep(n2, row, nc, c, /*inverse=*/false);
		}
		for(int i = 0; i < n1; ++i)
		{
			const double x = a[i][0] - a[i][1];
			a[i][0] += a[i][1];
			a[i][1] = x;
		}
		if(n1 > 2)
			bitReverse(n1 << 1, ip + 2, swapRows);
		complexFFT(n1, /*inverse=*/false, tw, rowElem, row_len);
		for(int i = 1; i < n1h; ++i)
		{
			const int j = n1 - i;
			a[j][0] = 0.5 * (a[i][0] - a[j][0]);
			a[i][0] -= a[j][0];
			a[j][1] = 0.5 * (a[i][1] + a[j][1]);
			a[i][1] -= a[j][1];
		}
	}
	else
	{
		for(int i = 1; i < n1h; ++i)
		{
			const int j = n1 - i;
			double x = a[i][0] - a[j][0];
			a[i][0] += a[j][0];
			a[j][0] = x;
			x = a[j][1] - a[i][1];
			a[i][1] += a[j][1];
			a[j][1] = x;
		}
		if(n1 > 2)
			bitReverse(n1 << 1, ip + 2, swapRows);
		complexFFT(n1, /*inverse=*/true, tw, rowElem, row_len);
		for(int i = 0; i < n1; ++i)
		{
			a[i][1] = 0.5 * (a[i][0] - a[i][1]);
			a[i][0] -= a[i][1];
		}
		for(int i = 0; i < n1; ++i)
		{
			double* row = a[i];
			if(n2 > 4)
			{
				realStep(n2, row, nc, c, /*inverse=*/true);
				bitReverse(n2, ip + 2, [row](int j1, int k1) { swapComplex(row, j1, k1); });
			}
			complexFFT(row_len, /*inverse=*/true, tw, [row](int p) { return row + 2 * p; }, 1);
		}
	}
}

} // namespace RealFFT2D
