/*
 * Simulates the clear sky for 100 sun angles and turns the results into the data files that
 * SkyModel2 reads. generateSkyData runs generateSkyForSunTheta once per angle; this builds a
 * SkyGenerationScene, fills a grid of directions with one ComputeSkyDataTask per zenith angle,
 * traces the sun separately, and writes previews and a raw file. convertSkyData is a separate
 * later stage: it needs the raw files of all steps, and adds the ground irradiance in a second
 * pass. Data files go to directories relative to the working directory, while base_dir supplies
 * the Sobol tables and the font.
 */
#include "render/drivers/SkyDataTools.h"

#include "render/integrators/MasterBuffer.h"
#include "render/integrators/MLTPathTracer.h"
#include "render/world/RenderObject.h"
#include "render/world/World.h"
#include "render/camera/ColourSpaceConverter.h"
#include "render/camera/LinearToneMapper.h"
#include "render/camera/RendererSettings.h"
#include "render/camera/SkyDataFile.h"
#include "render/camera/SkyLight.h"
#include "render/camera/SkyModel2.h"
#include "render/geometry/RaySphere.h"

#include "render/materials/AtmosphereMedium.h"
#include "render/materials/Diffuse.h"
#include "render/materials/Specular.h"
#include "render/spectral/CIEColourMatching1964.h"
#include "render/spectral/ConstantMatParameters.h"
#include "render/spectral/SpectralTables.h"
#include "render/spectral/SpectrumKinds.h"
#include "render/spectral/WavelengthInfo.h"
#include "graphics/Bitmap.h"
#include "graphics/Image.h"
#include "graphics/PNGCodec.h"
#include "graphics/TextDrawer.h"
#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/LookupTable2D.h"
#include "core/Matrix3f.h"
#include "core/PCG32.h"
#include "core/Plotter.h"
#include "core/PrintOutput.h"
#include "core/ShouldCancelCallback.h"
#include "core/SobolDirectionNumbers.h"
#include "core/StringUtils.h"
#include "core/TaskManager.h"
#include "core/Timer.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{

// Step n stands for a sun angle of n * STEP_ANGLE from the zenith: step 0 is overhead, step 50 at
// the horizon (1.5707965), and step 99 (3.11) almost straight below.
const int NUM_STEPS = 100;
const float STEP_ANGLE = 0.03141593f; // pi/100, as the sky files name their sun angles

const double PLANET_RADIUS = 6378135.0; // m
const double ATMOSPHERE_RADIUS = 6458135.0; // 80 km higher
const double TURBIDITY = 2.0;

// Used for both zenith and azimuth, so a step holds 40 * 40 * 32 = 51200 floats. The two preview
// functions have pixel factors and strides worked out for these sizes and must change with them.
const uint32_t GRID_RES = 40;
const uint32_t NUM_WAVELENGTHS = 32;

const float SUN_RADIUS = 0.004645788f; // rad
// The cosine of SUN_RADIUS, kept as a constant of its own; the two must be changed together.
const float COS_SUN_RADIUS = 0.9999892f;

// Affects the preview images alone; the values written to the data files are not scaled.
const float PREVIEW_SCALE = 1.5e-8f;

const float PI = 3.14159265358979f;

const std::string RAW_DIR = "data/rawskydata";
const std::string SKY_DIR = "data/skydata";

std::string rawPath(int n) { return RAW_DIR + "/skydata_" + StringUtils::toString((int32_t)n) + ".raw_sky_data"; }
std::string skyPath(int n) { return SKY_DIR + "/skydata_" + StringUtils::toString((int32_t)n) + ".sky"; }

void makeDirIfMissing(const std::string& path)
{
	if(!FileUtils::isDirectory(path))
		FileUtils::createDirsForPath(path + "/");
}

// The ray sphere is centred on its own origin and the keyframe moves it down by the planet's
// radius, whatever radius is given. Planet and atmosphere therefore share a centre, and the
// planet's top lies at z = 0.
RenderObjectRef sphereObject(double radius, const Reference<Material>& material)
{
	TransformKeyframe k;
	k.translation = Vec4f(0, 0, -(float)PLANET_RADIUS, 0);
	k.rotation = Quatf(0, 0, 0, 1);
	k.stretch = Matrix4f::identity();
	k.time = 0;
	return new RenderObject(new RaySphere(Vec4f(0, 0, 0, 1), radius), &k, 1, Matrix3f::identity(), { material }, {}, {},
		/*invisible_to_camera=*/false);
}

// (X, Y, Z) through the combined matrix, scaled and clamped to [0, 1].
Colour3f previewPixel(const Matrix3d& m, double X, double Y, double Z)
{
	const double xyz[3] = { X, Y, Z };
	float rgb[3];
	for(int r = 0; r < 3; ++r)
	{
		// The matrix is read row by row, three elements to a row. Negative results, as
		// out-of-gamut colours give, are clamped to 0.
		const double v = PREVIEW_SCALE * (m.e[3 * r] * xyz[0] + m.e[3 * r + 1] * xyz[1] + m.e[3 * r + 2] * xyz[2]);
		rgb[r] = (float)std::min(1.0, std::max(0.0, v));
	}
	return Colour3f(rgb[0], rgb[1], rgb[2]);
}

// The grid preview: 25 x 25 pixels per grid point, each the colour of the point's spectrum.
Image gridPreview(const std::vector<float>& data, const Matrix3d& m)
{
	const int W = 1000;
	Image image(W, W);
	std::vector<Colour3f> point_colours(GRID_RES * GRID_RES);
	for(uint32_t p = 0; p < GRID_RES * GRID_RES; ++p)
	{
		// One element more than the spectrum has: 32 bins have 33 edges, so the last value is
		// repeated for the edge at 700 nm.
		float values[NUM_WAVELENGTHS + 1];
		for(uint32_t j = 0; j < NUM_WAVELENGTHS; ++j)
			values[j] = data[NUM_WAVELENGTHS * p + j];
		values[NUM_WAVELENGTHS] = values[NUM_WAVELENGTHS - 1];
		const SpectrumGraph graph(390.f, 700.f, (int)NUM_WAVELENGTHS + 1, values);
		double X = 0, Y = 0, Z = 0;
		// 100 samples 3.1 nm apart, from 390 to 696.9 nm; the factor 0.01 below turns the sums
		// into means.
		for(int l = 0; l < 100; ++l)
		{
			const float lambda = 390.f + 3.1f * (float)l;
			const Vec3f cmf = cieColourMatching1964(lambda);
			const double v = graph.value(lambda);
			X += cmf.x * v;
			Y += cmf.y * v;
			Z += cmf.z * v;
		}
		point_colours[p] = previewPixel(m, 0.01 * X, 0.01 * Y, 0.01 * Z);
	}
	for(int y = 0; y < W; ++y)
		for(int x = 0; x < W; ++x)
		{
			// 0.04 is 1 / 25, so pixel 999 gives 39.96 and falls in the last point, 39. Rows of
			// the image are zenith angles and columns are azimuths, because the tasks store point
			// i + 40 * x.
			const int row = (int)(0.04f * (float)y), column = (int)(0.04f * (float)x);
			image.getPixel((size_t)x, (size_t)y) = point_colours[(size_t)(column + (int)GRID_RES * row)];
		}
	return image;
}

// The fisheye preview of the upper hemisphere, read from the regrouped grid as the captured
// sky reads it (sun at azimuth 0).
Image skyPreview(const float* regrouped, const Matrix3d& m)
{
	const int W = 800;
	Image image(W, W);
	WavelengthInfo wl;
	// The middles of eight equal parts of 390 to 700 nm, each 38.75 nm wide: 390 + 19.375 =
	// 409.375 is the first and 680.625 the last.
	for(int k = 0; k < 8; ++k)
		wl.wavelengths[k] = 409.375f + 38.75f * (float)k;
	wl.hero_wavelength = 409.375f;
	wl.hero_lane = 0;
	wl.stratum_offset = 0.5f;
	wl.bin_row = 4;
	// The row of weights must be the one named in wl.bin_row.
	const float(*weights)[4] = SpectralXYZWeights[4];
	for(int y = 0; y < W; ++y)
		for(int x = 0; x < W; ++x)
		{
			// 0.00125 is 1 / 800, so pixel 400 is the centre, the zenith. The distance from the
			// centre times pi is the zenith angle, which puts the horizon at distance 0.5, where
			// the circle touches the image's edges.
			const float px = (float)x * 0.00125f - 0.5f, py = (float)y * 0.00125f - 0.5f;
			const float theta = std::sqrt(px * px + py * py) * PI;
			if(theta >= 0.5f * PI)
			{
				image.getPixel((size_t)x, (size_t)y) = Colour3f(0, 0, 0);
				continue;
			}
			float psi = std::atan2(py, px);
			if(psi < 0)
				psi = -psi; // the sky is symmetric about the sun's plane
			// Maps the zenith angle to [0, 1) and, on the next line, the azimuth from [0, pi] to
			// [0, 1]. The clamp just under pi / 2 keeps v below 1 (about 0.999994), so that the
			// lookup is not asked for a position at the very end of the grid.
			const float v = std::min(theta, 1.5707864f) * 0.63661975f;
			const float u = psi * 0.31830987f;
			const SpectralVector values = SkyModel2::lookupSkyGrid(regrouped, v, u, wl);
			double X = 0, Y = 0, Z = 0;
			for(int k = 0; k < 8; ++k)
			{
				X += values[k] * weights[k][0];
				Y += values[k] * weights[k][1];
				Z += values[k] * weights[k][2];
			}
			image.getPixel((size_t)x, (size_t)y) = previewPixel(m, 0.125 * X, 0.125 * Y, 0.125 * Z);
		}
	return image;
}

// Draws the sample-count lines, converts to 8 bits and writes the PNG; a failure is a warning.
void savePreview(const Image& image, const std::string& base_dir, uint32_t num_samples, const std::string& path)
{
	try
	{
		conPrint("Saving preview image to '" + path + "'...");
		Bitmap bitmap(image.getWidth(), image.getHeight(), 3);
		image.copyToBitmap(bitmap);
		const TextDrawer drawer(FileUtils::join(base_dir, "font.png"), FileUtils::join(base_dir, "font.ini"));
		// The sample count is fixed, so the same number is printed as minimum and maximum.
		const std::string count = StringUtils::toString(num_samples);
		const int h = (int)image.getHeight();
		drawer.drawText("MIN_NUM_SAMPLES: " + count, bitmap, 0, h - 30);
		drawer.drawText("MAX_NUM_SAMPLES: " + count, bitmap, 0, h - 20);
		drawer.drawText("STD_DEV_THRESHOLD: " + std::string("0"), bitmap, 0, h - 10);
		PNGCodec::writeBitmap(bitmap, path);
	}
	catch(Veltra::Exception& e)
	{
		conPrint("WARNING: " + e.what());
	}
}

void plotSpectrum(const std::vector<float>& data, int step_index)
{
	Plotter::DataSet spectrum, X, Y, Z, spectrum_x;
	spectrum.name = "spectrum";
	X.name = "X";
	Y.name = "Y";
	Z.name = "Z";
	spectrum_x.name = "spectrum * X";
	const size_t point = 820; // row 20, column 20
	for(int i = 0;; ++i)
	{
		const float lambda = 390.f + 0.1f * (float)i;
		if(lambda >= 700.f)
			break;
		// The factor is 32 / 310, bins per nanometre: 400 nm gives 1.03 and so bin 1. The minimum
		// guards against rounding past the last bin close to 700 nm.
		const int bin = std::min((int)NUM_WAVELENGTHS - 1, (int)((lambda - 390.f) * 0.103225805f));
		const float s = 2e-8f * data[NUM_WAVELENGTHS * point + (size_t)bin];
		const Vec3f cmf = cieColourMatching1964(lambda);
		spectrum.points.push_back(Vec2f(lambda, s));
		X.points.push_back(Vec2f(lambda, cmf.x));
		Y.points.push_back(Vec2f(lambda, cmf.y));
		Z.points.push_back(Vec2f(lambda, cmf.z));
		spectrum_x.points.push_back(Vec2f(lambda, s * cmf.x));
	}
	const std::string path = "sky spectrum NUM_WAVELENGTHS" + StringUtils::toString(NUM_WAVELENGTHS) + " " +
		StringUtils::toString((int32_t)step_index) + ".png";
	// A missing plotting program must not cost the step its simulation.
	try
	{
		Plotter::plot(path, "Sky spectrum.", "wavelength (nm)", "", { spectrum, X, Y, Z, spectrum_x }, Plotter::PlotOptions());
	}
	catch(Veltra::Exception& e)
	{
		conPrint("WARNING: " + e.what());
	}
}

} // namespace


// Spreads x over zenith angles 0 to pi / 2 and i over azimuths 0 to pi, both ends included; half
// the circle is enough because the sky mirrors about the sun's plane. With 40 points, x = 39 is
// the horizon. Both resolutions must be at least 2, since the divisors are one less.
Vec4f skyGridDirection(uint32_t x, uint32_t i, uint32_t xres, uint32_t yres, const Vec4f& s, float sun_radius, float cos_sun_radius,
	bool& still_in_disk_out)
{
	float theta = ((float)x / (float)(xres - 1)) * PI * 0.5f;
	const float phi = ((float)i / (float)(yres - 1)) * PI;
	auto dirFor = [phi](float t) { return Vec4f(std::sin(t) * std::cos(phi), std::sin(t) * std::sin(phi), std::cos(t), 0); };
	Vec4f d = dirFor(theta);
	still_in_disk_out = false;
	if(dot(d, s) >= cos_sun_radius)
	{
		// Moves the ray off the sun's disk, whose radiance is recorded apart from the grid. A
		// point within one radius of the centre ends at least 1.5 radii away. Small angles move
		// towards the horizon and larger ones towards the zenith, so that theta stays within 0 to
		// pi / 2.
		theta = theta >= 0.5f ? theta - 2.5f * sun_radius : theta + 2.5f * sun_radius;
		d = dirFor(theta);
		still_in_disk_out = dot(d, s) >= cos_sun_radius;
	}
	return d;
}


// Writes one value per wavelength, so values_out must have room for wavelengths.size() floats.
// Wavelength j uses sample index base + j; callers that want distinct indices must space their
// bases by at least the number of wavelengths.
void traceSkyRadiance(const World& world, MLTPathTracer& tracer, const std::vector<float>& wavelengths, const Vec4f& dir,
	uint32_t sample_index_base, uint32_t num_samples, float* values_out)
{
	const Vec4f origin(0, 0, 50, 1); // 50 m above the planet's top
	for(size_t j = 0; j < wavelengths.size(); ++j)
		values_out[j] = world.estimateRayRadiance(tracer, wavelengths[j], origin, dir, sample_index_base + (uint32_t)j, num_samples);
}


ComputeSkyDataTask::ComputeSkyDataTask(uint32_t x_, uint32_t xres_, uint32_t yres_, uint32_t num_wavelengths_, const Vec4f& sun_dir_,
	const World& world_, const std::vector<MLTPathTracer*>& tracers_, const std::vector<float>& wavelengths_, float* data_,
	uint32_t num_samples_)
:	x(x_),
	xres(xres_),
	yres(yres_),
	num_wavelengths(num_wavelengths_),
	sun_dir(sun_dir_),
	sun_radius(SUN_RADIUS),
	cos_sun_radius(COS_SUN_RADIUS),
	world(world_),
	tracers(tracers_),
	wavelengths(wavelengths_),
	data(data_),
	num_samples(num_samples_)
{}


void ComputeSkyDataTask::run(size_t thread_index)
{
	conPrint("ComputeSkyDataTask::run(): x: " + StringUtils::toString(x) + " / " + StringUtils::toString(xres) + ", thread_index: " +
		StringUtils::toString((uint64_t)thread_index));
	// Tracers are picked by worker, so no two running tasks share one. The vector must have an
	// entry for every thread of the task manager.
	MLTPathTracer& tracer = *tracers[thread_index];
	for(uint32_t i = 0; i < yres; ++i)
	{
		bool still_in_disk;
		const Vec4f d = skyGridDirection(x, i, xres, yres, sun_dir, sun_radius, cos_sun_radius, still_in_disk);
		if(still_in_disk)
			conPrint("ERROR: ray still points at sun!");
		// Serves both as the place in data and as the base of the sample indices. For x = 1, i = 2
		// it is 32 * (2 + 40) = 1344, and the point takes 1344 to 1375. Ranges of different points
		// do not overlap, so tasks write to the shared array without a lock.
		const uint32_t index = num_wavelengths * (i + x * yres);
		traceSkyRadiance(world, tracer, wavelengths, d, index, num_samples, data + index);
	}
}


// Sets up the scene in a fixed order: objects and sun first, then the world build, then the master
// buffer, and last the tracers, which are given the finished world and buffer.
SkyGenerationScene::SkyGenerationScene(float theta, size_t num_threads)
:	world(new World()),
	master(new MasterBuffer())
{
	RendererSettings settings;
	settings.tone_mapper = new LinearToneMapper(1.f);
	StandardPrintOutput print_output;
	DontCancelCallback cancel;
	world->settings = settings;

	const MaterialSharedSettings shared;
	const Reference<Material> ground = new Diffuse(createConstantSpectrumMatParameter(new UniformSpectrum(0.2f)), nullptr, nullptr, nullptr,
		nullptr, nullptr, 0, false, shared);
	// The medium takes its centre in world coordinates, and it must agree with the translation
	// that sphereObject gives both spheres.
	const Reference<AtmosphereMedium> medium = new AtmosphereMedium("atmosphere", 2, TURBIDITY, Vec4f(0, 0, -(float)PLANET_RADIUS, 1));
	atmosphere = medium.getPointer();
	const Reference<Material> boundary = new Specular(true, medium, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
		nullptr, nullptr, shared);
	// Shadow rays cross an index-matched boundary only when its material says it transmits
	// light; without this no scattering point inside could sample the sun.
	boundary->transmits_light = true;
	world->addObject(sphereObject(PLANET_RADIUS, ground));
	world->addObject(sphereObject(ATMOSPHERE_RADIUS, boundary));

	// The sun lies in the x-z plane, at azimuth 0, which is the plane the grid's half circle of
	// azimuths starts from. The emitter and sun_dir both come from these numbers, so the grid
	// avoids the disk where the emitter has it.
	const double s_d[3] = { std::sin((double)theta), 0.0, std::cos((double)theta) };
	sun_dir = normalise(Vec4f((float)s_d[0], (float)s_d[1], (float)s_d[2], 0));
	// The emitter's own sky is switched off: the light in the grid must come from sunlight
	// scattered by the atmosphere medium.
	world->setBackgroundEmitter(new SkyLight(s_d, TURBIDITY, /*extra_atmospheric=*/true, /*enable_sky=*/false, 0, 0));

	{
		Veltra::TaskManager build_task_manager(std::max<size_t>(1, num_threads));
		world->build(".", ".", ".", 10, settings, false, print_output, build_task_manager, cancel, ".");
	}

	// 10 x 10 pixels, the one light layer.
	{
		RenderChannelInfo info;
		info.progressive = false;
		// Both locks are held while init sets the buffer up, the front lock taken first.
		Lock front(master->frontLock);
		Lock layout(master->layoutLock);
		master->init(10, 10, 1, 10, 10, 0, 1, { "layer 0" }, false, false, false, info);
	}

	// Filled to its full size before the loop, so that no generator moves in memory while tracers
	// are being made from them. All start in the same state.
	rngs.assign(std::max<size_t>(1, num_threads), PCG32::fromState(0x6147d0b53255fcb7ULL, 3));
	for(PCG32& rng : rngs)
	{
		tracer_refs.push_back(new MLTPathTracer(*world, *master, rng, world->settings));
		// tracer_refs owns the tracers; this vector holds plain pointers in the same order, for
		// lookup by thread index.
		tracers.push_back(tracer_refs.back().getPointer());
	}
}


SkyGenerationScene::~SkyGenerationScene()
{
	// The tracers refer to the world and the master buffer: they go first.
	tracers.clear();
	tracer_refs.clear();
}


void convertSkyData(const std::string& base_dir)
{
	SobolDirectionNumbers::loadGlobal(base_dir);
	makeDirIfMissing(SKY_DIR);
	for(int n = 0; n < NUM_STEPS; ++n)
	{
		SkyDataFile record = readRawSkyData(rawPath(n));
		// A placeholder of the right length, so that the file is complete when the second pass
		// reads it back.
		record.ground.assign(record.num_wavelengths, 0.f);
		record.start_wavelength = 390.0;
		record.end_wavelength = 700.0;
		writeSkyData(record, skyPath(n));
		conPrint("Converted '" + rawPath(n) + "' to '" + skyPath(n) + "'.");
	}

	// Each model reads the next step's file as well, so every file must exist first.
	for(int n = 0; n < NUM_STEPS; ++n)
	{
		SkyDataFile record = readSkyData(skyPath(n));
		const float theta = (float)n * STEP_ANGLE;
		const SkyModel2 model(".", Vec4f(std::sin(theta), 0, std::cos(theta), 0), 0, 0);
		record.ground = model.computeGroundIrradiance();
		// Brings the result to one value per wavelength: a shorter one is padded with zeros, a
		// longer one cut.
		record.ground.resize(record.num_wavelengths, 0.f);
		writeSkyData(record, skyPath(n));
		conPrint("Added ground data to '" + skyPath(n) + "'.");
	}
}


void generateSkyData(const std::string& base_dir, uint32_t num_samples)
{
	conPrint("Generating sky data...");
	Timer timer;
	// Steps run one after another, because each already spreads its work over the processors. Step
	// 25, for example, has the sun at 0.7854, or 45 degrees.
	for(int n = 0; n < NUM_STEPS; ++n)
		generateSkyForSunTheta(base_dir, (float)n * STEP_ANGLE, n, num_samples);
	conPrint("Done generation of sky data.  Elapsed: " + timer.elapsedString());
}


void generateSkyForSunTheta(const std::string& base_dir, float theta, int step_index, uint32_t num_samples)
{
	Timer timer;
	makeDirIfMissing(RAW_DIR);
	conPrint("\n\n");
	conPrint("generateSkyForSunTheta, theta=" + StringUtils::floatToString(theta) + ", step_index=" + StringUtils::toString((int32_t)step_index));

	// The emitter build and every probe draw Sobol points.
	SobolDirectionNumbers::loadGlobal(base_dir);

	// The scene, with one tracer and one generator state per task-manager worker.
	const size_t num_threads = std::max<size_t>(1, Veltra::TaskManager::getNumUsableProcessors());
	SkyGenerationScene scene(theta, num_threads);
	conPrint("num_threads: " + StringUtils::toString((uint64_t)num_threads));
	const World& world = *scene.world;
	const Vec4f s = scene.sun_dir;
	const std::vector<MLTPathTracer*>& tracers = scene.tracers;
	// Has as many threads as the scene has tracers, which keeps the tasks' thread_index in range.
	// Declared after the scene, it is destroyed first, so its workers are gone before the tracers
	// are.
	Veltra::TaskManager task_manager(num_threads);

	std::vector<float> wavelengths(NUM_WAVELENGTHS);
	// The centres of 32 bins of 9.6875 nm: 390 + 4.84375 is the first and 695.15625 the last.
	for(uint32_t j = 0; j < NUM_WAVELENGTHS; ++j)
		wavelengths[j] = 394.84375f + 9.6875f * (float)j;

	// Sized once here, because the tasks write through a plain pointer into it; it must not be
	// resized before they are done.
	std::vector<float> data(GRID_RES * GRID_RES * NUM_WAVELENGTHS, 0.f);
	for(uint32_t x = 0; x < GRID_RES; ++x)
		task_manager.addTask(new ComputeSkyDataTask(x, GRID_RES, GRID_RES, NUM_WAVELENGTHS, s, world, tracers, wavelengths, data.data(),
			num_samples));
	// Needed before data is read, and also before this thread borrows tracers[0] for the sun
	// below.
	task_manager.waitForTasksToComplete();

	std::vector<float> sun(NUM_WAVELENGTHS);
	traceSkyRadiance(world, *tracers[0], wavelengths, s, 0, num_samples, sun.data());

	// Previews.
	conPrint("Computing preview image...");
	{
		const Chromaticity d65 = ColourSpaceConverter::getWhitePoint("D65");
		const ColourSpaceConverter converter(d65.x, d65.y, 0.31273, 0.32902);
		AlignedVector<float, 64> regrouped(data.size());
		// Puts bins four apart next to each other, in four groups of eight, as the
		// eight-wavelength lookup of skyPreview expects. Bin 5 goes to 8 * 1 + 1 = 9, right after
		// bin 1 at 8. The raw file keeps the plain order of data.
		for(uint32_t p = 0; p < GRID_RES * GRID_RES; ++p)
			for(uint32_t bin = 0; bin < NUM_WAVELENGTHS; ++bin)
				regrouped[NUM_WAVELENGTHS * p + 8 * (bin % 4) + bin / 4] = data[NUM_WAVELENGTHS * p + bin];

		const std::string n = StringUtils::toString((int32_t)step_index);
		savePreview(gridPreview(data, converter.combined), base_dir, num_samples, RAW_DIR + "/sky_data_" + n + ".png");
		savePreview(skyPreview(regrouped.data(), converter.combined), base_dir, num_samples, RAW_DIR + "/sky_" + n + ".png");
	}

	plotSpectrum(data, step_index);

	// The ground values and the wavelength range are not filled in here; convertSkyData sets them.
	SkyDataFile record;
	record.xres = GRID_RES;
	record.yres = GRID_RES;
	record.num_wavelengths = NUM_WAVELENGTHS;
	record.data.resize(data.size());
	std::copy(data.begin(), data.end(), record.data.begin());
	record.sun = sun;
	writeRawSkyData(record, rawPath(step_index));
	conPrint("Written to '" + rawPath(step_index) + "'.");
	conPrint("Done elevation capture.  Elapsed: " + timer.elapsedString());

}
