#include "graphics/ImageConvolution.h"

#include "core/Exception.h"
#include "core/MathsUtils.h"
#include "core/RealFFT2D.h"
#include "graphics/Image.h"
#include "graphics/Image4f.h"
#include "graphics/ImageResize.h"
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace ImageConvolution
{
namespace
{

// at_least is a power of two.
size_t roundUpToPowerOfTwo(size_t x, size_t at_least)
{
	return std::max<size_t>(at_least, ::roundUpToPowerOfTwo(x));
}

bool isPowerOfTwo(size_t x) { return x != 0 && (x & (x - 1)) == 0; }

// An N1 x N2 grid of doubles (N1 rows of N2) with the row pointers and work arrays that
// RealFFT2D::transform takes. The tables are built by the first transform of each grid.
struct FFTGrid
{
	FFTGrid(size_t n1_, size_t n2_)
	:	n1((int)n1_), n2((int)n2_), cells(n2_, n1_), rows(n1_),
		ip(2 + (size_t)std::sqrt((double)std::max(n1_, n2_ / 2))), w(n2_ / 4 + std::max(n1_ / 2, n2_ / 4))
	{
		for(size_t i = 0; i < n1_; ++i)
			rows[i] = cells.rowPointer(i);
		ip[0] = 0;
	}

	double* operator[](size_t row) { return rows[row]; }
	void clear() { cells.setAllElems(0.0); }
	void transform(int sign) { RealFFT2D::transform(n1, n2, sign, rows.data(), ip.data(), w.data()); }

	int n1, n2;
	Array2D<double> cells;
	std::vector<double*> rows;
	std::vector<int> ip;
	std::vector<double> w;
};

inline void complexMul(double ar, double ai, double br, double bi, double& re, double& im)
{
	re = ar * br - ai * bi;
	im = ar * bi + ai * br;
}

// a := a * b element-wise on two forward transforms in the packed half-spectrum layout.
void multiplySpectra(FFTGrid& a, FFTGrid& b)
{
	const int n1 = a.n1, n2 = a.n2, n1h = n1 / 2;
	// The four purely real terms.
	a[0][0] *= b[0][0];
	a[0][1] *= b[0][1];
	a[n1h][0] *= b[n1h][0];
	a[n1h][1] *= b[n1h][1];
	// Ordinary bins: (R, I) at columns 2 k2, 2 k2 + 1.
	for(int k1 = 0; k1 < n1; ++k1)
	{
		double* ar = a[k1];
		const double* br = b[k1];
		for(int k2 = 1; k2 < n2 / 2; ++k2)
			complexMul(ar[2 * k2], ar[2 * k2 + 1], br[2 * k2], br[2 * k2 + 1], ar[2 * k2], ar[2 * k2 + 1]);
	}
	for(int k1 = 1; k1 < n1h; ++k1)
	{
		// Column 0: (R, I) in row k1.
		complexMul(a[k1][0], a[k1][1], b[k1][0], b[k1][1], a[k1][0], a[k1][1]);
		// Column N2/2: stored in row N1 - k1 as (-I, R).
		double* ar = a[n1 - k1];
		const double* br = b[n1 - k1];
		double re, im;
		complexMul(ar[1], -ar[0], br[1], -br[0], re, im);
		ar[0] = -im;
		ar[1] = re;
	}
}

} // namespace


void convolve(const Image4f& src, const Image& filter, Image4f& dst)
{
	const size_t W = src.getWidth(), H = src.getHeight();
	const size_t Fw = filter.getWidth(), Fh = filter.getHeight();
	// Large enough that the circular convolution equals the linear one over the image; at
	// least the smallest size the transform handles (zero padding changes nothing).
	const size_t n2 = roundUpToPowerOfTwo(Fw / 2 + std::max(Fw, W), 4);
	const size_t n1 = roundUpToPowerOfTwo(Fh / 2 + std::max(Fh, H), 2);

	FFTGrid image(n1, n2);
	FFTGrid kernel(n1, n2);
	dst.resize(W, H);
	const double scale = 2.0 / ((double)n1 * (double)n2);

	for(int c = 0; c < 3; ++c)
	{
		image.clear();
		for(size_t y = 0; y < H; ++y)
			for(size_t x = 0; x < W; ++x)
				image[y][x] = src.getPixel(x, y)[c];

		kernel.clear();
		for(size_t k = 0; k < Fh; ++k)
			for(size_t l = 0; l < Fw; ++l)
			{
				const Colour3f& f = filter.getPixel((Fw - l) % Fw, (Fh - k) % Fh);
				kernel[k][l] = c == 0 ? f.r : (c == 1 ? f.g : f.b);
			}

		image.transform(1);
		kernel.transform(1);
		multiplySpectra(image, kernel);
		image.transform(-1);

		for(size_t y = 0; y < H; ++y)
		{
			const double* row = image[y + Fh / 2];
			for(size_t x = 0; x < W; ++x)
				dst.getPixel(x, y)[c] = (float)(scale * row[x + Fw / 2]);
		}
	}
}


void applyFilter(const Image4f& src, const Image& filter, Image4f& dst)
{
	convolve(src, filter, dst);
	for(size_t y = 0; y < src.getHeight(); ++y)
		for(size_t x = 0; x < src.getWidth(); ++x)
			dst.getPixel(x, y)[3] = src.getPixel(x, y)[3];
}


void applyFilterMultiRes(const Image4f& src, const Image& filter, int factor, Image4f& dst, Veltra::TaskManager& task_manager)
{
	if(factor < 1)
		throw Veltra::Exception("Invalid diffraction resolution factor " + std::to_string(factor) + ".");
	const size_t W = src.getWidth(), H = src.getHeight();

	Image4f small(W / factor, H / factor);
	small.zero();
	ImageResize::resizeImage4f(src, small, 1.0f / (float)factor, 0.33f, 0.33f, task_manager);

	Image4f delta;
	convolve(small, filter, delta);
	for(size_t i = 0; i < small.numPixels(); ++i)
	{
		Colour4f& d = delta.getPixelData()[i];
		d[3] = small.getPixelData()[i][3];
		d = d - small.getPixelData()[i];
	}

	Image4f big(W, H);
	big.zero(); // stays 0 when the downsized image is empty
	ImageResize::resizeImage4f(delta, big, (float)factor, 0.333f, 0.333f, task_manager);

	if(&dst != &src)
	{
		dst.resizeNoCopy(W, H);
		std::copy(src.getPixelData(), src.getPixelData() + src.numPixels(), dst.getPixelData());
	}
	for(size_t i = 0; i < dst.numPixels(); ++i)
	{
		const float alpha = dst.getPixelData()[i][3];
		dst.getPixelData()[i] += big.getPixelData()[i];
		dst.getPixelData()[i][3] = alpha;
	}
}


void computeComplexSpectrum(const Array2D<double>& in, Array2D<std::complex<double>>& out)
{
	const size_t N2 = in.getWidth(), N1 = in.getHeight();
	if(!isPowerOfTwo(N1) || !isPowerOfTwo(N2) || N2 < 4 || N1 < 2)
		throw Veltra::Exception("Spectrum input must be a power of two wide (at least 4) and high (at least 2), was " +
			std::to_string(N2) + " x " + std::to_string(N1) + ".");

	FFTGrid a(N1, N2);
	for(size_t y = 0; y < N1; ++y)
		std::copy(in.rowPointer(y), in.rowPointer(y) + N2, a[y]);
	a.transform(1);

	out.resizeNoCopy(N2, N1);
	// Sets bin (k1, k2) and its mirror (N1 - k1, N2 - k2), which holds the conjugate.
	auto put = [&](size_t k1, size_t k2, double re, double im)
	{
		out.elem(k2, k1) = std::complex<double>(re, im);
		out.elem((N2 - k2) % N2, (N1 - k1) % N1) = std::complex<double>(re, -im);
	};
	const size_t n1h = N1 / 2, n2h = N2 / 2;
	for(size_t k1 = 0; k1 < N1; ++k1)
		for(size_t k2 = 1; k2 < n2h; ++k2)
			put(k1, k2, a[k1][2 * k2], a[k1][2 * k2 + 1]);
	for(size_t k1 = 1; k1 < n1h; ++k1)
	{
		put(k1, 0, a[k1][0], a[k1][1]);
		put(k1, n2h, a[N1 - k1][1], -a[N1 - k1][0]);
	}
	put(0, 0, a[0][0], 0.0);
	put(0, n2h, a[0][1], 0.0);
	put(n1h, 0, a[n1h][0], 0.0);
	put(n1h, n2h, a[n1h][1], 0.0);
}

} // namespace ImageConvolution
