/*
 * Turns a latitude-longitude image into a light source that can be looked up by direction and
 * importance-sampled. The constructor settles whether the map is spectral and copies the
 * generator's rotation into world_to_map; build then rounds the map size up and fills both
 * distributions, so it has to run before pdfs or samples are asked for. evaluate goes from a world
 * direction to map coordinates, sampleDirection goes the other way, and both end in radianceAt.
 */
#include "render/camera/MapEnvEmitter.h"

#include "render/geometry/PathSampler.h"
#include "render/spectral/TexCoordGenerator.h"
#include "render/spectral/WavelengthInfo.h"
#include "graphics/ImageMap.h"
#include "graphics/TiledSampling.h"
#include "core/Array2D.h"
#include "core/Exception.h"
#include "core/ParallelFor.h"
#include "core/PrintOutput.h"
#include "core/StringUtils.h"
#include "core/Task.h"
#include "core/Timer.h"

#include <algorithm>
#include <cmath>

namespace
{

const float PI = 3.14159265f;
const float TWO_PI = 6.2831855f;
const float INV_TWO_PI = 0.15915494f;
const float INV_PI = 0.31830987f;


// Azimuth in (-pi, pi] and polar angle from +z of a map-frame direction.
inline void sphericalAngles(const Vec4f& l, float& phi_out, float& theta_out)
{
	phi_out = std::atan2(l.y, l.x);
	// Rounding can leave l.z slightly outside [-1, 1], where acos returns NaN; the clamp maps it
	// to the pole instead.
	theta_out = std::acos(std::max(-1.f, std::min(1.f, l.z)));
}


// The wavelength named by a spectral channel: the text after "wavelength", '_' standing for
// the decimal point (wavelength550_5 is 550.5 nm).
float channelWavelength(const std::string& name)
{
	std::string text = (name.size() > 9 && name.compare(0, 10, "wavelength") == 0) ? name.substr(10) : name;
	std::replace(text.begin(), text.end(), '_', '.');
	try
	{
		return StringUtils::stringToFloat(text);
	}
	catch(StringUtilsExcep& e)
	{
		throw Veltra::Exception("Error while trying to parse spectral env map channel name: " + e.what());
	}
}


// An 8-bit map as 3 linear float channels: (v/255)^gamma; a grey map fills all three.
Reference<Map2D> linearFloatCopy(const ImageMapUInt8& src)
{
	const size_t W = src.width, H = src.height, N = src.num_channels;
	Reference<ImageMapFloat> dest = new ImageMapFloat(W, H, 3);
	const float gamma = src.gammaExponent();
	float table[256];
	for(int i = 0; i < 256; ++i)
		table[i] = std::pow((float)i / 255.f, gamma);
	for(size_t y = 0; y < H; ++y)
		for(size_t x = 0; x < W; ++x)
		{
			const uint8_t* p = src.getPixel(x, y);
			float* q = dest->getPixel(x, y);
			for(size_t c = 0; c < 3; ++c)
				q[c] = table[p[N >= 3 ? c : 0]];
		}
	return dest;
}


// Shared by the row tasks of one pass. The tasks write only their own rows of out, so they need no
// lock.
struct GridContext
{
	const TextureSampler* texture;
	bool spectral;
	const Array2D<float>* importance; // G
	Array2D<float>* out; // G while filling importances, C while filling densities
};


// Rows [begin, end) of the importance grid: the texel's importance times the largest sine of
// its row's edges (the solid angle a row covers; the larger edge keeps a polar row lit).
class CreateGridImportances : public Veltra::Task
{
public:
	CreateGridImportances(GridContext* context_, size_t begin_, size_t end_) : context(context_), begin(begin_), end(end_) {}

	void run(size_t /*thread_index*/) override
	{
		Array2D<float>& G = *context->out;
		const size_t W = G.getWidth(), H = G.getHeight();
		for(size_t y = begin; y < end; ++y)
		{
			// The two edges matter at the poles: with H = 16, row 0 has edge sines 0 and 0.195,
			// and gets weight 0.195.
			const float row_weight = std::max(std::sin((float)(y + 1) * PI / (float)H), std::sin((float)y * PI / (float)H));
			for(size_t x = 0; x < W; ++x)
				G.elem(x, y) = context->texture->texelImportance(x, y, context->spectral) * row_weight;
		}
	}

	GridContext* context;
	size_t begin, end;
};


// Rows [begin, end) of the whole-map cell densities: the largest importance of the cell's four
// corner texels, wrapping to column 0 and row 0.
class CreateProbDensitiesOld : public Veltra::Task
{
public:
	CreateProbDensitiesOld(GridContext* context_, size_t begin_, size_t end_) : context(context_), begin(begin_), end(end_) {}

	void run(size_t /*thread_index*/) override
	{
		const Array2D<float>& G = *context->importance;
		Array2D<float>& C = *context->out;
		const size_t W = G.getWidth(), H = G.getHeight();
		for(size_t y = begin; y < end; ++y)
		{
			const size_t y1 = (y + 1 < H) ? y + 1 : 0;
			for(size_t x = 0; x < W; ++x)
			{
				const size_t x1 = (x + 1 < W) ? x + 1 : 0;
				// A bilinear lookup inside the cell can blend these four texels. Taking the
				// largest keeps the density above 0 whenever one of them has importance, however
				// dark the other three are.
				C.elem(x, y) = std::max(std::max(G.elem(x, y), G.elem(x1, y)), std::max(G.elem(x, y1), G.elem(x1, y1)));
			}
		}
	}

	GridContext* context;
	size_t begin, end;
};

} // namespace


void sampleAllChannelsBilinear(const ImageMapFloat& map, float s, float t, float* channels_out)
{
	const BilinearFootprint f(s, t, map.width, map.height);
	const size_t N = map.num_channels;
	const float* p00 = map.getPixel(f.x0, f.y0);
	const float* p10 = map.getPixel(f.x1, f.y0);
	const float* p01 = map.getPixel(f.x0, f.y1);
	const float* p11 = map.getPixel(f.x1, f.y1);
	const float w00 = (1 - f.a) * (1 - f.b), w10 = f.a * (1 - f.b), w01 = (1 - f.a) * f.b, w11 = f.a * f.b;
	size_t c = 0;
	const __m128 v00 = _mm_set1_ps(w00), v10 = _mm_set1_ps(w10), v01 = _mm_set1_ps(w01), v11 = _mm_set1_ps(w11);
	// Whole groups of four channels go through SSE and the rest through the scalar loop: with 5
	// channels, 0 to 3 here and 4 below.
	for(; c + 4 <= N; c += 4)
	{
		const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(v00, _mm_loadu_ps(p00 + c)), _mm_mul_ps(v10, _mm_loadu_ps(p10 + c))),
			_mm_add_ps(_mm_mul_ps(v01, _mm_loadu_ps(p01 + c)), _mm_mul_ps(v11, _mm_loadu_ps(p11 + c))));
		_mm_storeu_ps(channels_out + c, sum);
	}
	for(; c < N; ++c)
		channels_out[c] = (w00 * p00[c] + w10 * p10[c]) + (w01 * p01[c] + w11 * p11[c]);
}


MapEnvEmitter::MapEnvEmitter(const Reference<Spectrum>& base_emission_, const TextureSampler& texture_, int32_t layer_index)
:	EnvEmitter(MapEnvEmitterType), texture(texture_), base_emission(base_emission_), layer(layer_index), spectral(false),
	first_wavelength(0), inv_bin_width(0), num_bins(0)
{
	generator = dynamic_cast<SphericalTexCoordGenerator*>(texture.tex_coord_generator.getPointer());
	if(generator.isNull())
		throw Veltra::Exception("Environment map texture must use spherical texture coordinates.");

	// Only the first channel's name decides whether the map is spectral; from then on a later name
	// that does not parse is an error.
	const ImageMapFloat* float_map = dynamic_cast<const ImageMapFloat*>(texture.map.getPointer());
	if(float_map && !float_map->channel_names.empty() && float_map->channel_names[0].size() >= 10 &&
		float_map->channel_names[0].compare(0, 10, "wavelength") == 0)
	{
		const std::vector<std::string>& names = float_map->channel_names;
		std::vector<float> wavelengths(names.size());
		for(size_t i = 0; i < names.size(); ++i)
			wavelengths[i] = channelWavelength(names[i]);

		const size_t N = names.size();
		if(N < 2)
			throw Veltra::Exception("Invalid number of wavelength bins for spectral env map, must be at least 2.");
		// radianceAt samples into a stack array of MAX_SPECTRAL_BINS floats, which sets this
		// limit.
		if(N > (size_t)MAX_SPECTRAL_BINS)
			throw Veltra::Exception("Invalid number of wavelength bins for spectral env map, must be <= " + StringUtils::toString((int32_t)MAX_SPECTRAL_BINS));
		// Equal or falling wavelengths would give an infinite or negative bin width.
		if(!(wavelengths.back() > wavelengths.front()))
			throw Veltra::Exception("Invalid wavelengths for spectral env map: the last channel '" + names.back() +
				"' must name a longer wavelength than the first channel '" + names.front() + "'.");

		spectral = true;
		first_wavelength = wavelengths.front();
		// Channels at 400, 500 and 600 nm give 2 / 200 = 0.01 bins per nm. Only the end
		// wavelengths enter, so the bins fit the names only when the channels are evenly spaced.
		inv_bin_width = (float)(N - 1) / (wavelengths.back() - wavelengths.front());
		num_bins = (int)N;
	}

	texture.buildGammaTable();

	world_to_map = Matrix4f::identity();
	for(int r = 0; r < 3; ++r)
		for(int c = 0; c < 3; ++c)
			world_to_map.elem(r, c) = generator->matrix[3 * r + c];
}


void MapEnvEmitter::build(PrintOutput& print_output, Veltra::TaskManager& task_manager)
{
	print_output.print("Processing Environment Map...");
	Timer timer;

	const size_t W0 = texture.map->mapWidth(), H0 = texture.map->mapHeight();
	// Rounds up to multiples of 16 and 8: 100 x 50 becomes 112 x 56, and 64 x 32 stays as it is.
	const size_t W = (W0 + 15) / 16 * 16, H = (H0 + 7) / 8 * 8;
	if(W != W0 || H != H0)
	{
		// Every tile must hold the same whole number of texels.
		Reference<Map2D> source = texture.map;
		// Bytes are made linear first, since filtering gamma-encoded values would change the
		// average light.
		if(const ImageMapUInt8* byte_map = dynamic_cast<const ImageMapUInt8*>(texture.map.getPointer()))
			source = linearFloatCopy(*byte_map);
		Reference<Map2D> resized = source->resizeMidQuality((int)W, (int)H, task_manager);
		if(resized.isNull())
			throw Veltra::Exception("Environment map of " + StringUtils::toString((uint64_t)W0) + " x " + StringUtils::toString((uint64_t)H0) +
				" texels cannot be resampled to " + StringUtils::toString((uint64_t)W) + " x " + StringUtils::toString((uint64_t)H) + ".");
		// The sampler is rebuilt around the new map with its other settings kept, and being a new
		// object it needs its gamma table built again.
		texture = TextureSampler(resized, texture.tex_coord_generator, texture.a, texture.b, texture.c, texture.uv_set_index, texture.exponent);
		texture.buildGammaTable();
	}

	{
		Array2D<float> importance(W, H);
		Array2D<float> densities(W, H);
		// importance is named twice because the first pass writes it through out and the second
		// reads it.
		GridContext context{ &texture, spectral, &importance, &importance };
		Veltra::runParallelForTasks<CreateGridImportances>(task_manager, &context, H);

		importance_sampler.build(task_manager, importance);

		// Redirecting out is correct only once the first pass has finished. The second pass also
		// needs the complete grid, because a cell in a task's last row reads the next row, which
		// another task may have filled.
		context.out = &densities;
		Veltra::runParallelForTasks<CreateProbDensitiesOld>(task_manager, &context, H);
		gpu_distribution.build(densities);
	}

	print_output.print("Done.  Elapsed: " + timer.elapsedStringDecimals(3));
}


void MapEnvEmitter::radianceAt(float s, float t, const WavelengthInfo& wl, const SpectralVector& b, SpectralVector& radiance_out) const
{
	SpectralVector value;
	if(spectral)
	{
		float channels[MAX_SPECTRAL_BINS];
		sampleAllChannelsBilinear(static_cast<const ImageMapFloat&>(*texture.map), s, t, channels);
		for(int i = 0; i < 8; ++i)
		{
			// Each channel covers one bin width upwards from its wavelength. Compared in float
			// before the conversion, so no out-of-range value reaches the int.
			const float x = (wl.wavelengths[i] - first_wavelength) * inv_bin_width;
			// With bins at 400, 500 and 600 nm, 650 nm gives x = 2.5 and channel 2; 700 nm gives 3
			// and 399 nm a negative x, both of which read as 0.
			value[i] = (x >= 0.f && x < (float)num_bins) ? channels[(int)x] : 0.f;
		}
	}
	else
	{
		const Colour4f c = texture.sampleColour(Vec2f(s, t));
		rgbToSpectral(Colour3f(c.x[0], c.x[1], c.x[2]), wl, value);
	}
	const __m128 zero = _mm_setzero_ps();
	// The operand order matters: _mm_max_ps returns its second operand when a value is NaN, so NaN
	// as well as negative products become 0.
	radiance_out.v[0] = _mm_max_ps(_mm_mul_ps(b.v[0], value.v[0]), zero);
	radiance_out.v[1] = _mm_max_ps(_mm_mul_ps(b.v[1], value.v[1]), zero);
}


void MapEnvEmitter::evaluate(const Vec4f& dir, const WavelengthInfo& wl, const Vec4f* normal, bool two_sided, bool want_pdf,
	EnvEmitterEvalResult& result_out) const
{
	float phi, theta;
	sphericalAngles(toMapFrame(dir), phi, theta);

	if(want_pdf)
	{
		Vec4f n;
		if(normal)
			n = toMapFrame(*normal);
		result_out.pdf = importance_sampler.pdf(phi, theta, normal ? &n : nullptr, two_sided, result_out.pdf_no_normal);
	}
	else
	{
		result_out.pdf = 0;
		result_out.pdf_no_normal = 0;
	}

	SpectralVector b;
	base_emission->evaluate(wl, b);
	// An azimuth of pi / 2 gives s = -0.25, which wraps to 0.75 of the map's width; a polar angle
	// of pi / 2 gives t = -0.5, half way down the map.
	radianceAt(-phi * INV_TWO_PI, -theta * INV_PI, wl, b, result_out.radiance);
	result_out.layer = layer;
}


bool MapEnvEmitter::sampleDirection(PathSampler& sampler, const WavelengthInfo& wl, const Vec4f* normal, bool two_sided,
	EnvEmitterSample& sample_out) const
{
	Vec4f n;
	if(normal)
		n = toMapFrame(*normal);
	Vec4f l;
	Vec2f uv;
	// On failure the direction, layer and radiance are left unset, so a caller must test the
	// result before using the sample.
	if(!importance_sampler.sample(sampler, normal ? &n : nullptr, two_sided, l, uv, sample_out.pdf, sample_out.pdf_no_normal))
		return false;

	sample_out.dir = toWorldFrame(l);
	sample_out.layer = layer;

	SpectralVector b;
	base_emission->evaluate(wl, b);
	radianceAt(uv.x, -uv.y, wl, b, sample_out.radiance);

	// These match the angles evaluate would find, up to a full turn: uv.x = 0.25 stores -pi / 2,
	// the azimuth 3 pi / 2.
	sample_out.phi = -TWO_PI * uv.x; // phi + 2 pi is the azimuth
	sample_out.theta = PI * uv.y;
	sample_out.emitter_type = MapEnvEmitterType;
	sample_out.sampled_sun = 0;
	return true;
}


float MapEnvEmitter::pdfForNormal(const Vec4f& normal, bool two_sided, const EnvEmitterSample& sample) const
{
	const Vec4f n = toMapFrame(normal);
	// A sample drawn by this type of emitter carries its map-frame angles and its density without
	// the normal, so both are reused. For other samples the angles are worked out from the
	// direction.
	if(sample.emitter_type == MapEnvEmitterType)
		return importance_sampler.pdfForNormal(sample.phi, sample.theta, n, two_sided, sample.pdf_no_normal);

	float phi, theta, pdf_no_normal;
	sphericalAngles(toMapFrame(sample.dir), phi, theta);
	return importance_sampler.pdf(phi, theta, &n, two_sided, pdf_no_normal);
}
