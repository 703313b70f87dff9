/*
 * Loads measured reflectance tables from binary files and looks reflectance up in them. Each
 * loader opens the file and takes its size, checks the header, sizes the table, reads the samples
 * and rejects non-finite ones. The lookups clamp their indexes but do not check the table itself,
 * so they rely on a load that returned normally. The RGB lookup picks one bin in half-angle
 * coordinates, while the spectral one blends sixteen samples per wavelength. Loaders fill the
 * table in place, so it is unusable after an exception.
 */
#include "render/materials/MeasuredBRDFTables.h"

#include "core/Exception.h"
#include "core/StringUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace
{

const float PI = 3.14159265f;

struct FileCloser { void operator()(std::FILE* f) const { std::fclose(f); } };
typedef std::unique_ptr<std::FILE, FileCloser> FilePtr;

// Measures the length by seeking to the end, then rewinds, so the caller starts at byte 0 and can
// hold the header against size_out.
FilePtr openForReading(const std::string& path, uint64_t& size_out)
{
	FilePtr f(std::fopen(path.c_str(), "rb"));
	if(!f || std::fseek(f.get(), 0, SEEK_END) != 0)
		throw Veltra::Exception("Failed to open file '" + path + "' for reading.");
	const long size = std::ftell(f.get());
	if(size < 0 || std::fseek(f.get(), 0, SEEK_SET) != 0)
		throw Veltra::Exception("Failed to open file '" + path + "' for reading.");
	size_out = (uint64_t)size;
	return f;
}

bool readBytes(std::FILE* f, void* dst, size_t n) { return std::fread(dst, 1, n, f) == n; }

// Builds the value from little-endian bytes whatever the host's order: 2, 1, 0, 0 gives 2 + 256 =
// 258. ok is sticky: once a read fails, later calls read nothing, so a caller may read several
// fields and test ok once.
int32_t readInt32(std::FILE* f, bool& ok)
{
	uint8_t b[4] = { 0, 0, 0, 0 };
	ok = ok && readBytes(f, b, 4);
	return (int32_t)((uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24));
}

float readFloat32(std::FILE* f, bool& ok)
{
	const int32_t i = readInt32(f, ok);
	float x;
	std::memcpy(&x, &i, 4);
	return x;
}

// Index of x on an axis of n samples: lower sample, upper sample, fraction from the lower one.
inline void axis(float x, int32_t n, int32_t& i0, int32_t& i1, float& frac)
{
	const float fl = std::floor(x);
	// Comparing before the cast keeps huge and negative values out of the float-to-int conversion.
	// Off either end i0 and i1 meet at the end sample, so the weights 1 - frac and frac, which sum
	// to 1, return that sample.
	const int32_t i = fl < 0.f ? -1 : (fl > (float)n ? n : (int32_t)fl); // NaN gives -1
	i0 = std::min(std::max(i, 0), n - 1);
	i1 = std::min(std::max(i + 1, 0), n - 1);
	frac = x - (float)i0;
	if(!(frac == frac))
		frac = 0.f;
}

// Rodrigues' rotation of v about the unit axis k by angle t.
inline Vec4f rotate(const Vec4f& v, const Vec4f& k, float t)
{
	const float c = std::cos(t), s = std::sin(t);
	return v * c + k * (dot3(k, v) * (1.f - c)) + crossProduct(k, v) * s;
}

} // namespace


Colour3f RGBBRDFTable::lookup(const Vec4f& a, const Vec4f& b) const
{
	const Vec4f h = normalise(a + b);
	const float theta_h = std::acos(std::min(1.f, std::max(-1.f, h.z)));
	const float theta_d = std::acos(std::min(1.f, std::max(-1.f, dot3(h, a))));
	const float phi_h = std::atan2(h.y, h.x);
	// Turns the frame until h is the pole: h's azimuth is undone about z first, then its tilt
	// about y. The azimuth of d is then phi_d.
	const Vec4f d = rotate(rotate(a, Vec4f(0, 0, 1, 0), -phi_h), Vec4f(0, 1, 0, 0), -theta_h);
	float phi_d = std::atan2(d.y, d.x);
	// Swapping a and b turns d by pi, so directions half a turn apart share a bin: -30 degrees
	// becomes 150.
	if(phi_d < 0.f)
		phi_d += PI;

	// Truncation toward zero, then clamping (a NaN angle lands on bin 0).
	auto bin = [](float x, int32_t max) {
		const int32_t i = x >= 0.f ? (int32_t)std::min(x, (float)max) : 0;
		return std::min(std::max(i, 0), max);
	};
	const int32_t i_td = bin(theta_d * 57.295776f, 89);
	// The square root makes the bins narrow near theta_h = 0: 1 degree gives sqrt(90) = 9.49, bin
	// 9, while 90 degrees gives 90, clamped to 89.
	const int32_t i_th = bin(std::sqrt(std::max(0.f, theta_h) * 5156.62f), 89);
	const int32_t i_pd = bin(phi_d * 57.295776f, 179);
	const size_t k = (size_t)(i_pd + 180 * i_td + 16200 * i_th);
	return Colour3f(std::max(0.f, values[3 * k] * (1.f / 1500.f)), std::max(0.f, values[3 * k + 1] * (1.15f / 1500.f)),
		std::max(0.f, values[3 * k + 2] * (1.66f / 1500.f)));
}


void SpectralBRDFTable::lookup(float theta_a, float theta_b, float phi, const SpectralVector& wavelengths, SpectralVector& out) const
{
	const float two_over_pi = 0.63661977f;
	int32_t i0, i1, o0, o1, p0, p1;
	float fi, fo, fp;
	axis(theta_a * two_over_pi * (float)(n_in - 1), n_in, i0, i1, fi);
	axis(theta_b * two_over_pi * (float)(n_out - 1), n_out, o0, o1, fo);
	const float t = phi * (0.5f / PI);
	// Wraps to one turn, then mirrors the upper half: phi = -pi/2 gives t = -0.25, a fraction of
	// 0.75, f = 3pi/2 and finally pi/2.
	float f = (t - std::floor(t)) * (2.f * PI);
	if(f >= PI)
		f = 2.f * PI - f;
	axis(f * (float)(n_phi - 1) / PI, n_phi, p0, p1, fp);

	const int32_t is[2] = { i0, i1 }, os[2] = { o0, o1 }, ps[2] = { p0, p1 };
	const float wi[2] = { 1.f - fi, fi }, wo[2] = { 1.f - fo, fo }, wp[2] = { 1.f - fp, fp };
	for(int j = 0; j < 8; ++j)
	{
		const float q = (wavelengths[j] - lambda_min) * lambda_scale;
		// The negated test also catches a NaN wavelength, which must not reach the cast to int
		// below.
		if(!(q >= 0.f) || q > (float)(n_lambda - 1))
		{
			out[j] = 0.f;
			continue;
		}
		const int32_t l0 = std::min((int32_t)q, n_lambda - 1);
		const int32_t l1 = std::min(l0 + 1, n_lambda - 1);
		const float fl = q - (float)l0;
		float sum = 0.f;
		for(int a = 0; a < 2; ++a)
			for(int b = 0; b < 2; ++b)
				for(int c = 0; c < 2; ++c)
				{
					// Each corner of the angle cell owns a run of n_lambda values: with n_out =
					// 10, n_phi = 20 and n_lambda = 30, corner (1, 2, 3) starts at ((10 + 2) * 20
					// + 3) * 30 = 7290.
					const size_t base = ((size_t)((size_t)is[a] * n_out + os[b]) * n_phi + ps[c]) * n_lambda;
					sum += wi[a] * wo[b] * wp[c] * ((1.f - fl) * values[base + l0] + fl * values[base + l1]);
				}
		out[j] = sum;
	}
}


namespace
{

// One inf or NaN in a table spreads over every lookup near it as bright specks.
void checkFiniteValues(const std::string& path, const std::vector<float>& values)
{
	for(size_t i = 0; i < values.size(); ++i)
		if(!std::isfinite(values[i]))
			throw Veltra::Exception("The measured BRDF table '" + path + "' holds " + StringUtils::floatToString(values[i]) + " (value " +
				StringUtils::toString((uint64_t)i) + "); every value must be a finite number.");
}

} // namespace


void loadRGBBRDFTable(const std::string& path, RGBBRDFTable& table_out)
{
	uint64_t size;
	FilePtr f = openForReading(path, size);
	bool ok = true;
	const int64_t d0 = readInt32(f.get(), ok), d1 = readInt32(f.get(), ok), d2 = readInt32(f.get(), ok);
	if(!ok || d0 * d1 * d2 != RGBBRDFTable::NUM_BINS) // 64-bit product: no wrap-around to the right count
		throw Veltra::Exception("Error while load file '" + path + "': data is wrong size");

	const size_t n = RGBBRDFTable::NUM_BINS;
	if(size < 12 + 3 * n * sizeof(double))
		throw Veltra::Exception("Parse error while parsing file '" + path + "'");
	// The file stores whole colour planes; one plane buffer at a time turns them into interleaved
	// triples, so a lookup reads three adjacent floats.
	std::vector<double> plane(n);
	table_out.values.assign(3 * n, 0.f);
	for(size_t c = 0; c < 3; ++c)
	{
		if(!readBytes(f.get(), plane.data(), n * sizeof(double)))
			throw Veltra::Exception("Parse error while parsing file '" + path + "'");
		for(size_t k = 0; k < n; ++k)
			table_out.values[3 * k + c] = (float)plane[k];
	}
	checkFiniteValues(path, table_out.values);
}


void loadSpectralBRDFTable(const std::string& path, SpectralBRDFTable& t)
{
	uint64_t size;
	FilePtr f = openForReading(path, size);
	char magic[4] = { 0, 0, 0, 0 };
	if(!readBytes(f.get(), magic, 4) || std::memcmp(magic, "FDRB", 4) != 0)
		throw Veltra::Exception("Error while reading from '" + path + "': Invalid magic_number.");
	bool ok = true;
	const uint32_t version = (uint32_t)readInt32(f.get(), ok);
	if(!ok || version != 1)
		throw Veltra::Exception("Error while reading from '" + path + "': Invalid version: " + std::to_string(version) + ".");
	const uint32_t type = (uint32_t)readInt32(f.get(), ok);
	if(!ok || type != 1)
		throw Veltra::Exception("Error while reading from '" + path + "': Invalid BRDF type: " + std::to_string(type) + ".");

	t.n_in = readInt32(f.get(), ok);
	t.n_out = readInt32(f.get(), ok);
	t.n_phi = readInt32(f.get(), ok);
	t.lambda_min = readFloat32(f.get(), ok);
	t.lambda_max = readFloat32(f.get(), ok);
	t.n_lambda = readInt32(f.get(), ok);
	if(!ok)
		throw Veltra::Exception("Error while reading header from '" + path + "'.");
	if(t.n_in <= 0 || t.n_out <= 0 || t.n_phi <= 0 || t.n_lambda <= 0)
		throw Veltra::Exception("Error while reading header from '" + path + "': table dimensions must be positive.");
	if(!std::isfinite(t.lambda_min) || !std::isfinite(t.lambda_max) || !(t.lambda_max > t.lambda_min))
		throw Veltra::Exception("Error while reading header from '" + path + "': the wavelength range must be finite with lambda_max > lambda_min.");

	// Sized in 64 bits and checked against the bytes the file holds before anything is allocated.
	// The product is built one factor at a time against the cap, so that it cannot wrap.
	const uint64_t cap = size < 36 ? 0 : (size - 36) / 4;
	uint64_t n = 1;
	for(int32_t dim : { t.n_in, t.n_out, t.n_phi, t.n_lambda })
	{
		// With cap = 1000 and dimensions 10, 10, 5, 3, n reaches 500, which exceeds 1000 / 3 =
		// 333, so it throws. The check for positive dimensions above rules out a division by zero.
		if(n > cap / (uint64_t)dim)
			throw Veltra::Exception("Error while reading data from '" + path + "'.");
		n *= (uint64_t)dim;
	}
	t.values.assign((size_t)n, 0.f);
	if(!readBytes(f.get(), t.values.data(), (size_t)n * 4))
		throw Veltra::Exception("Error while reading data from '" + path + "'.");
	checkFiniteValues(path, t.values);
	// 31 samples over 400 to 700 nm give 30 / 300 = 0.1 per nm, so 455 nm lands at 5.5, midway
	// between samples 5 and 6.
	t.lambda_scale = (float)(t.n_lambda - 1) / (t.lambda_max - t.lambda_min);
}
