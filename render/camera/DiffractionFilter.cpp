/*
 * Turns the image of a lens opening into a probability density over deflection sines. The
 * constructor pads the image into a SIZE-wide map, takes its power spectrum through
 * computeDiffractionFilterImage, windows that and builds the distribution last, so that evaluate
 * sees the windowed values. evaluate scales a deflection by the wavelength's sine extent and reads
 * the one shared distribution, so no map per wavelength is kept.
 */
#include "render/camera/DiffractionFilter.h"

#include "render/camera/Aperture.h"
#include "render/spectral/WavelengthInfo.h"
#include "core/Array2D.h"
#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/RealFFT2D.h"
#include "core/SpectralVector.h"
#include "graphics/EXRCodec.h"
#include "graphics/Image.h"
#include "graphics/ImageMap.h"

#include <algorithm>
#include <cmath>
#include <vector>


namespace
{

bool isPowerOfTwo(size_t n) { return n != 0 && (n & (n - 1)) == 0; }

// |F(k1, k2)|^2 (k1 the row frequency, k2 the column frequency, both in [0, N)) from the
// packed output of RealFFT2D::transform. The input is real, so F(-k) = conj(F(k)) gives the
// half that the packing leaves out.
double powerAt(double* const* a, int n, int k1, int k2)
{
	const int h = n / 2;
	// Columns above n/2 are not stored, so the mirrored frequency is read; % n keeps row 0 at 0.
	// With n = 8, (3, 6) becomes (5, 2), read from a[5][4] and a[5][5].
	if(k2 > h)
		return powerAt(a, n, (n - k1) % n, n - k2);
	auto sq = [](double re, double im) { return re * re + im * im; };
	if(k2 > 0 && k2 < h)
		return sq(a[k1][2 * k2], a[k1][2 * k2 + 1]);
	if(k2 == 0)
	{
		if(k1 == 0)
			return sq(a[0][0], 0);
		if(k1 == h)
			return sq(a[h][0], 0);
		// Column 0 is read only from rows up to n/2, because the rows above carry column n/2: with
		// n = 8, k1 = 6 reads row 2, its conjugate.
		const int k = k1 < h ? k1 : n - k1;
		return sq(a[k][0], a[k][1]);
	}
	// k2 == n/2
	if(k1 == 0)
		return sq(a[0][1], 0);
	if(k1 == h)
		return sq(a[h][1], 0);
	// Here the upper rows are read, imaginary part first: with n = 8, k1 = 3 and k1 = 5 both read
	// row 5.
	const int k = k1 < h ? n - k1 : k1;
	return sq(a[k][1], a[k][0]);
}

void writeSingleChannelEXR(const ImageMapFloat& map, const std::string& path)
{
	EXRCodec::write(map.getData(), map.mapWidth(), map.mapHeight(), 1, false, path, "main layer", EXRCodec::SaveOptions());
}

} // namespace


Reference<ImageMapFloat> computeDiffractionFilterImage(const ImageMapFloat& map)
{
	const size_t n = (size_t)map.mapWidth();
	if((size_t)map.mapHeight() != n || !isPowerOfTwo(n) || n < 4 || n > (1u << 20))
		throw Veltra::Exception("computeDiffractionFilterImage: the map must be square with a power-of-two side of at least 4.");
	const int N = (int)n;
	const size_t stride = (size_t)map.channelCount();

	Array2D<double> data(n, n);
	// The transform works in place through these row pointers, and powerAt reads the packed result
	// through them.
	std::vector<double*> rows(n);
	for(size_t y = 0; y < n; ++y)
	{
		rows[y] = &data.elem(0, y);
		const float* src = map.getPixel(0, y);
		for(size_t x = 0; x < n; ++x)
			rows[y][x] = src[x * stride];
	}

	std::vector<int> ip(2 + (size_t)std::ceil(std::sqrt((double)n)) + 2, 0);
	std::vector<double> w(n / 2 + n / 4 + 1);
	RealFFT2D::transform(N, N, 1, rows.data(), ip.data(), w.data());

	Reference<ImageMapFloat> out = new ImageMapFloat(n, n, 1);
	const int h = N / 2;
	for(int y = 0; y < N; ++y)
	{
		float* dst = out->getPixel(0, (size_t)y);
		const int k1 = (y + h) % N;
		for(int x = 0; x < N; ++x)
			dst[x] = (float)powerAt(rows.data(), N, k1, (x + h) % N);
	}
	return out;
}


DiffractionFilter::DiffractionFilter(double lens_radius, const Reference<Aperture>& aperture, bool write_preview)
:	lensRadius(lens_radius),
	paddingFactor(2.0)
{
	const size_t N = SIZE;

	// 1. The aperture image in the centre of an empty map twice its width.
	Reference<ImageMapFloat> padded = new ImageMapFloat(N, N, 1);
	std::fill(padded->getData(), padded->getData() + N * N, 0.0f);
	{
		const Reference<ImageMapFloat> ap = aperture->makeApertureImage();
		const int64_t w = (int64_t)ap->mapWidth();
		// Signed, so that an image wider than N gets a negative offset and is cropped by the range
		// tests: w = 2048 gives 1024, w = 6000 gives -952.
		const int64_t off = (int64_t)N / 2 - w / 2;
		const size_t ap_stride = (size_t)ap->channelCount();
		for(int64_t k = 0; k < (int64_t)ap->mapHeight(); ++k)
		{
			const int64_t y = k + off;
			if(y < 0 || y >= (int64_t)N)
				continue;
			for(int64_t c = 0; c < w; ++c)
			{
				const int64_t x = c + off;
				if(x >= 0 && x < (int64_t)N)
					padded->getPixel((size_t)x, (size_t)y)[0] = ap->getPixel((size_t)c, (size_t)k)[0 * ap_stride];
			}
		}
	}

	// 2. The power spectrum.
	filterImage = computeDiffractionFilterImage(*padded);

	// 3. A radial window that takes the pattern to 0 at the map's inscribed circle, so that the
	// truncated tails do not leave a square edge.
	{
		const double h = (double)N / 2;
		float* p = filterImage->getData();
		for(size_t y = 0; y < N; ++y)
			for(size_t x = 0; x < N; ++x)
			{
				const double dx = (double)x - h, dy = (double)y - h;
				// 1 at the centre, 0.75 at 1024 texels along an axis; the corners would go
				// negative and are clamped to 0.
				const double win = std::max(0.0, 1.0 - (dx * dx + dy * dy) / (h * h));
				float& v = p[x + y * N];
				v = (float)(std::max(v, 0.0f) * win);
			}
	}

	// 4. The distribution over the texels.
	{
		Array2D<float> grid(N, N);
		std::copy(filterImage->getData(), filterImage->getData() + N * N, &grid.elem(0, 0));
		distribution.build(grid);
	}

	// 5. Preview files.
	if(write_preview)
	{
		conPrint("Writing diffraction preview images...");
		writeSingleChannelEXR(*padded, "larger_aperture_image.exr");
		const Reference<Image> im = filterImage->toImage();
		im->scaleToUnitMeanLuminance();
		EXRCodec::write(&im->getPixelData()->r, im->getWidth(), im->getHeight(), 3, false, "diffraction_filter_normed.exr",
			"main layer", EXRCodec::SaveOptions());
	}
}


DiffractionFilter::~DiffractionFilter() {}


void DiffractionFilter::evaluate(double x, double y, const WavelengthInfo& wavelengths, SpectralVector& weights_out) const
{
	for(int k = 0; k < 8; ++k)
	{
		const double s = sineExtent(wavelengths.wavelengths[k]);
		// Maps the sine plane to the unit square, y flipped because rows run downwards. With s =
		// 1.024, x = y = 0.256 gives (0.75, 0.25). Dividing the pdf by s * s turns density per
		// unit square into density per sine area.
		const double fx = x / s + 0.5;
		const double fy = 0.5 - y / s;
		if(fx >= 0.0 && fx < 1.0 && fy >= 0.0 && fy < 1.0)
			weights_out[k] = (float)(distribution.pdf((float)fx, (float)fy) / (s * s));
		else
			weights_out[k] = 0.0f;
	}
}
