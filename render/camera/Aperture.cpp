/*
 * Draws lens points from an opening and renders that opening as images, for three shapes: a disk,
 * an intersection of blade disks and a loaded picture. The constructors do the costly work,
 * resampling maps and finding the region to draw from, so that sample only maps two numbers to a
 * point, reports the region's area and looks up a transmission. That region may be larger than the
 * opening; the transmission then darkens the points that miss. The image builders go back to the
 * full-size maps.
 */
#include "render/camera/Aperture.h"

#include "core/StringUtils.h"

#include "core/Exception.h"
#include "graphics/ImFormatExcep.h"
#include "graphics/ImageCodecs.h"
#include "graphics/ImageMap.h"
#include "graphics/ImageResize.h"
#include "graphics/SamplingUtils.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>

namespace
{

const double PI = 3.14159265358979323846;

float clampUnit(float x) { return std::min(std::max(x, 0.f), 1.f); } // NaN becomes 0

// A single-channel float map resampled to MAP_SIZE^2 with the Mitchell-Netravali filter
// B = 0.4, C = 0.3 (a little sharper than the usual 1/3, 1/3).
Reference<ImageMapFloat> resampleTo256(const ImageMapFloat& src, bool clamp, Veltra::TaskManager& task_manager)
{
	const int N = Aperture::MAP_SIZE;
	Reference<ImageMapFloat> dst = new ImageMapFloat(N, N, 1);
	// One scale, taken from the width, serves both axes, so src has to be square; a source 1024
	// wide gives 0.25.
	ImageResize::resizeImageMapFloat(src, *dst, (float)N / (float)src.width, 0.4f, 0.3f, task_manager);
	// The filter has negative lobes, so next to sharp edges the result can leave the range of the
	// source.
	if(clamp)
	{
		float* d = dst->getData();
		for(size_t i = 0; i < dst->numElements(); ++i)
			d[i] = clampUnit(d[i]);
	}
	return dst;
}

// The obstacle map's first channel, linear, at MAP_SIZE^2; an empty map without one.
Reference<ImageMapFloat> prepareObstacleMap(const Reference<Map2D>& obstacle_map, bool clamp, Veltra::TaskManager& task_manager)
{
	if(obstacle_map.isNull())
		return new ImageMapFloat(0, 0, 1);
	return resampleTo256(*obstacle_map->extractFirstChannelLinear(), clamp, task_manager);
}

bool hasData(const Reference<ImageMapFloat>& map) { return map.nonNull() && map->width > 0; }

float lookup(const ImageMapFloat& map, const Vec2f& p) { return map.sampleChannelTiled(p.x, p.y, 0); }

// The concentric mapping of a lens sample scaled to a disk of the given radius about the
// aperture centre (SamplingUtils' map, the radius applied first).
Vec2f diskPoint(const Vec2f& lens_sample, float radius)
{
	const float a = 2.0f * lens_sample.x - 1.0f, b = 2.0f * lens_sample.y - 1.0f;
	const bool a_major = std::fabs(a) > std::fabs(b);
	// b is at least as large as a in magnitude here, so b == 0 means a is 0 as well; without this
	// exit the ratio below would be 0 / 0.
	if(!a_major && b == 0.0f)
		return Vec2f(0.5f, 0.5f);
	// r keeps its sign, which lets two cases cover all four wedges of the square. With radius 0.5
	// the sample (0.25, 0.5) gives a = -0.5 and b = 0, so rr = -0.25 and the point is (0.25, 0.5).
	const float r = a_major ? a : b;
	float sin_x, cos_x;
	SamplingUtils::sinCosQuarterPi((a_major ? b / a : a / b) * 0.785398163f, sin_x, cos_x);
	const float rr = radius * r;
	// When b leads, the angle is measured from the y axis, hence sine and cosine change places.
	return a_major ? Vec2f(rr * cos_x + 0.5f, rr * sin_x + 0.5f) : Vec2f(rr * sin_x + 0.5f, rr * cos_x + 0.5f);
}

} // namespace


//------------------------------------------------------------------------------------------
// CircularAperture
//------------------------------------------------------------------------------------------

CircularAperture::CircularAperture(const Reference<Map2D>& obstacle_map, Veltra::TaskManager& task_manager)
:	obstacleMap(obstacle_map),
	obstacleMap256(prepareObstacleMap(obstacle_map, true, task_manager))
{}


CircularAperture::~CircularAperture() {}


Reference<ImageMapFloat> CircularAperture::makeApertureImage() const
{
	const int N = IMAGE_SIZE;
	Reference<ImageMapFloat> im = new ImageMapFloat(N, N, 1);
	const float inv_N = 1.f / (float)N;
	for(int k = 0; k < N; ++k)
		for(int c = 0; c < N; ++c)
		{
			// 4 x 4 sub-samples; the squared radius 0.249 keeps the rim one sub-sample inside
			// the square's edge.
			int count = 0;
			for(int m = 0; m < 4; ++m)
				for(int n = 0; n < 4; ++n)
				{
					const float x = ((float)c + (float)m * 0.25f) * inv_N - 0.5f;
					const float y = ((float)k + (float)n * 0.25f) * inv_N - 0.5f;
					if(x * x + y * y < 0.249f)
						++count;
				}
			float v = (float)count * (1.f / 16.f);
			// Image rows run downwards while y runs upwards, hence the flip in the lookup; the
			// disk is symmetrical and needs none.
			if(obstacleMap.nonNull() && v > 0)
				v *= obstacleMap->sampleChannelTiled((float)c * inv_N, 1.f - (float)k * inv_N, 0);
			im->getPixel(c, k)[0] = v;
		}
	return im;
}


Reference<ImageMapFloat> CircularAperture::getApertureMap() const
{
	// The caller gets a reference to the map that sample reads, not a copy, so it must not be
	// written to.
	return obstacleMap256;
}


void CircularAperture::sample(const Vec2f& lens_sample, ApertureSample& result) const
{
	result.pos = diskPoint(lens_sample, 0.5f);
	result.area = 0.785398163f; // pi / 4
	result.transmission = hasData(obstacleMap256) ? lookup(*obstacleMap256, result.pos) : 1.f;
}


//------------------------------------------------------------------------------------------
// GeneratedAperture
//------------------------------------------------------------------------------------------

GeneratedAperture::GeneratedAperture(int num_blades, double blade_offset, double blade_curvature_radius, double start_angle,
	const Reference<Map2D>& obstacle_map, Veltra::TaskManager& task_manager)
:	obstacleMap(obstacle_map)
{
	if(num_blades < 3)
		throw Veltra::Exception("num_blades must be >= 3");
	if(!(blade_offset > 0))
		throw Veltra::Exception("blade_offset must be > 0");

	// A radius past a million is no curve any more: a typing slip that would leave no opening.
	if(!(blade_curvature_radius <= 1e6))
		throw Veltra::Exception("blade_curvature_radius must be <= 1e6 (it is " + StringUtils::doubleToString(blade_curvature_radius) +
			"; larger radii give straight blades as well)");

	const int n = num_blades;
	const double a = blade_offset;
	// Past 1e4 the blades are straight to well within a map texel, and the inside test in single
	// precision stays exact.
	bladeRadius = (float)std::min(std::max(a, blade_curvature_radius), 1e4);
	// Read back from the float member, so the centres match the rounded radius that isInsideBlades
	// squares.
	const double R = bladeRadius;

	// Each centre lies R - a behind the blade's direction, so the blade's edge passes at
	// distance a from the aperture centre.
	paddedBladeCount = (n + 3) & ~3;
	bladeCentresX.resize(paddedBladeCount);
	bladeCentresY.resize(paddedBladeCount);
	for(int i = 0; i < paddedBladeCount; ++i)
	{
		// Five blades pad to eight entries, of which 5 to 7 repeat blade 4; testing a disk twice
		// leaves the intersection as it was.
		const int k = std::min(i, n - 1);
		const double theta = k * 2 * PI / n + start_angle;
		// With a = 0.3, R = 1 and theta = 0 the centre is at x = -0.2 and its edge reaches 0.8,
		// which is 0.3 from the aperture centre.
		bladeCentresX[i] = (float)((a - R) * std::cos(theta) + 0.5);
		bladeCentresY[i] = (float)((a - R) * std::sin(theta) + 0.5);
	}

	// The corner between blades 0 and 1 lies along alpha: the far intersection of that ray
	// with blade 0's circle.
	const double alpha = PI / n + start_angle;
	const double c0x = (a - R) * std::cos(start_angle), c0y = (a - R) * std::sin(start_angle);
	const double u_dot_c0 = std::cos(alpha) * c0x + std::sin(alpha) * c0y;
	// The larger root of |rho u - c0| = R, with u the unit vector along alpha. For R = a, c0 is
	// zero and rho = a. Rounding could push the root's argument below zero, hence the max.
	const double rho = u_dot_c0 + std::sqrt(std::max(0.0, u_dot_c0 * u_dot_c0 - (c0x * c0x + c0y * c0y) + R * R));
	// The cap keeps the sampled points within the unit square; the area below must use the capped
	// value, as it describes the disk sample draws from.
	boundRadius = (float)std::min(rho, 0.5);
	boundArea = (float)(PI * boundRadius * boundRadius);

	obstacleMap256 = prepareObstacleMap(obstacle_map, true, task_manager);
}


GeneratedAperture::~GeneratedAperture() {}


bool GeneratedAperture::isInsideBlades(const Vec2f& p) const
{
	const __m128 px = _mm_set1_ps(p.x);
	const __m128 py = _mm_set1_ps(p.y);
	const __m128 r2 = _mm_set1_ps(bladeRadius * bladeRadius);
	const float* cx = bladeCentresX.data();
	const float* cy = bladeCentresY.data();
	for(int i = 0; i < paddedBladeCount; i += 4)
	{
		// _mm_load_ps needs 16-byte alignment, which AlignedVector<float, 16> provides, and the
		// padding keeps the last load inside the arrays.
		const __m128 dx = _mm_sub_ps(px, _mm_load_ps(cx + i));
		const __m128 dy = _mm_sub_ps(py, _mm_load_ps(cy + i));
		const __m128 d2 = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy));
		// All four lanes must be inside; one miss settles the answer, since the opening is the
		// intersection of the disks.
		if(_mm_movemask_ps(_mm_cmplt_ps(d2, r2)) != 0xF)
			return false;
	}
	return true;
}


Reference<ImageMapFloat> GeneratedAperture::makeMap(int N) const
{
	Reference<ImageMapFloat> im = new ImageMapFloat(N, N, 1);
	const float inv_N = 1.f / (float)N;
	for(int k = 0; k < N; ++k)
		for(int c = 0; c < N; ++c)
		{
			const Vec2f p((float)c * inv_N, 1.f - (float)k * inv_N);
			float v = isInsideBlades(p) ? 1.f : 0.f;
			if(obstacleMap.nonNull() && v > 0)
				v *= clampUnit(obstacleMap->sampleChannelTiled(p.x, p.y, 0));
			im->getPixel(c, k)[0] = v;
		}
	return im;
}


Reference<ImageMapFloat> GeneratedAperture::makeApertureImage() const { return makeMap(IMAGE_SIZE); }

Reference<ImageMapFloat> GeneratedAperture::getApertureMap() const { return makeMap(MAP_SIZE); }


void GeneratedAperture::sample(const Vec2f& lens_sample, ApertureSample& result) const
{
	// Points in the disk but outside the blades are not redrawn: they return transmission 0, which
	// keeps the density constant at 1 / boundArea. For a straight-edged hexagon whose corners fit,
	// about 83 % of the points pass.
	result.pos = diskPoint(lens_sample, boundRadius);
	result.area = boundArea;
	float t = isInsideBlades(result.pos) ? 1.f : 0.f;
	if(t > 0 && hasData(obstacleMap256))
		t *= lookup(*obstacleMap256, result.pos);
	result.transmission = t;
}


//------------------------------------------------------------------------------------------
// ImageAperture
//------------------------------------------------------------------------------------------

ImageAperture::ImageAperture(const std::string& base_dir, const std::string& image_path, const Reference<Map2D>& obstacle_map,
	Veltra::TaskManager& task_manager)
:	obstacleMap(obstacle_map)
{
	if(image_path.empty())
		throw Veltra::Exception("No image path set.");

	Reference<Map2D> loaded;
	try
	{
		loaded = ImageCodecs::loadImage(base_dir, image_path);
	}
	catch(ImFormatExcep& e)
	{
		throw Veltra::Exception(e.what());
	}
	if(loaded->mapWidth() != loaded->mapHeight())
		throw Veltra::Exception("Aperture image width and height must be the same.");
	apertureImage = loaded->extractFirstChannelLinear();

	// The smallest disk about the centre that holds every pixel letting light through.
	const size_t N = apertureImage->width;
	const float f = 1.f / (float)N;
	const int c = (int)(N / 2);
	float max_r2 = 0;
	for(size_t i = 0; i < N; ++i)
		for(size_t j = 0; j < N; ++j)
		{
			float v = apertureImage->getPixel(j, i)[0];
			if(obstacleMap.nonNull() && v > 0)
				v *= obstacleMap->sampleChannelTiled((float)j * f, 1.f - (float)i * f, 0);
			if(v > 0)
			{
				// For N = 64 the pixel at j = 48, i = 32 has dj = 0.25 and di = 0. Only squares
				// are used, so the downward row order does not matter.
				const float di = (float)((int)i - c) * f, dj = (float)((int)j - c) * f;
				max_r2 = std::max(max_r2, di * di + dj * dj);
			}
		}
	const float radius = std::sqrt(max_r2);
	// With an even N, an open pixel (0, 0) is sqrt(0.5) = 0.707 from the centre; a disk that large
	// would leave the square, so sample draws from the whole square instead.
	sampleDisk = radius <= 0.5f;
	diskRadius = sampleDisk ? radius : 0.5f;
	diskArea = sampleDisk ? (float)(PI * radius * radius) : 1.f;

	apertureMap256 = resampleTo256(*apertureImage, false, task_manager);
	if(obstacleMap.nonNull())
	{
		Reference<ImageMapFloat> obstacle256 = prepareObstacleMap(obstacleMap, false, task_manager);
		float* d = apertureMap256->getData();
		const float* o = obstacle256->getData();
		// Both maps are MAP_SIZE squared with one channel, so index i is the same texel in each.
		for(size_t i = 0; i < apertureMap256->numElements(); ++i)
			d[i] *= o[i];
	}
}


ImageAperture::~ImageAperture() {}


Reference<ImageMapFloat> ImageAperture::makeApertureImage() const
{
	const int N = IMAGE_SIZE;
	Reference<ImageMapFloat> im = new ImageMapFloat(N, N, 1);
	const float inv_N = 1.f / (float)N;
	for(int k = 0; k < N; ++k)
		for(int c = 0; c < N; ++c)
		{
			const Vec2f p((float)c * inv_N, 1.f - (float)k * inv_N);
			float v = lookup(*apertureImage, p);
			if(obstacleMap.nonNull())
				v *= obstacleMap->sampleChannelTiled(p.x, p.y, 0);
			im->getPixel(c, k)[0] = clampUnit(v);
		}
	return im;
}


Reference<ImageMapFloat> ImageAperture::getApertureMap() const
{
	return apertureMap256;
}


void ImageAperture::sample(const Vec2f& lens_sample, ApertureSample& result) const
{
	if(sampleDisk)
	{
		result.pos = diskPoint(lens_sample, diskRadius);
		result.area = diskArea;
	}
	else
	{
		result.pos = lens_sample;
		result.area = 1.f;
	}
	// Dark parts of the sampled region count through this factor, which the unclamped filter can
	// carry slightly below 0 or above 1.
	result.transmission = lookup(*apertureMap256, result.pos);
}
