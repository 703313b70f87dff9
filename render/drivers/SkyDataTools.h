#pragma once

// The two developer tools behind the captured sky's data: the generator simulates sunlight in
// a planet's atmosphere with the path tracer for 100 sun elevations and writes raw files (with
// previews); the converter turns the raw files into the compressed sky files and adds the
// ground irradiance to them. Both work relative to the current directory.

#include "core/PCG32.h"
#include "core/Reference.h"
#include "core/Task.h"
#include "core/Vec4f.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AtmosphereMedium;
class MasterBuffer;
class MLTPathTracer;
class World;


// Path samples per probe ray and wavelength of a full-quality generation.
const uint32_t SKY_GEN_NUM_SAMPLES = 40000;

// The --convert_sky tool: data/rawskydata/skydata_<n>.raw_sky_data (n = 0..99) to
// data/skydata/skydata_<n>.sky, then the ground irradiance of every step added. Throws
// Veltra::Exception at the first raw file that cannot be read, after writing the earlier ones.
// base_dir holds data/dirdata.bin: the ground estimate draws Sobol points.
void convertSkyData(const std::string& base_dir);

// The --gen_sky tool: generateSkyForSunTheta for the 100 sun zenith angles n pi/100.
// base_dir holds the preview font ("font.png", "font.ini") and data/dirdata.bin.
void generateSkyData(const std::string& base_dir, uint32_t num_samples = SKY_GEN_NUM_SAMPLES);

// One sun angle: the raw file data/rawskydata/skydata_<step_index>.raw_sky_data and its
// previews. num_samples reaches every probe (World::estimateRayRadiance).
void generateSkyForSunTheta(const std::string& base_dir, float theta, int step_index, uint32_t num_samples = SKY_GEN_NUM_SAMPLES);

// Radiance arriving 50 m above the planet's top from direction dir (unit, w = 0), one value
// per wavelength (nm) into values_out, each the mean of num_samples path estimates, seeded
// sample_index_base + j for wavelength j.
void traceSkyRadiance(const World& world, MLTPathTracer& tracer, const std::vector<float>& wavelengths, const Vec4f& dir,
	uint32_t sample_index_base, uint32_t num_samples, float* values_out);

// The probe direction of grid row x (zenith angle x/(xres-1) pi/2), column i (azimuth
// i/(yres-1) pi from the sun): one inside the sun's disk is moved 2.5 sun radii off it, towards
// the zenith when its zenith angle is at least 0.5 (so that no probe drops below the horizon),
// else towards the horizon (so that none passes through the zenith). still_in_disk_out
// tells whether the moved direction still lies in the disk.
Vec4f skyGridDirection(uint32_t x, uint32_t i, uint32_t xres, uint32_t yres, const Vec4f& sun_dir, float sun_radius,
	float cos_sun_radius, bool& still_in_disk_out);


// The generator's scene for one sun angle, made directly: a planet of radius 6378135 m whose
// top touches the origin (diffuse, albedo 0.2), an atmosphere 80 km deep (turbidity 2) inside a
// transparent boundary sphere, and the sun of the analytic sky seen from outside the
// atmosphere; the world built, with one path tracer and generator state per thread.
class SkyGenerationScene
{
public:
	// theta: the sun's zenith angle; the sun lies at azimuth 0.
	SkyGenerationScene(float theta, size_t num_threads);
	~SkyGenerationScene();

	SkyGenerationScene(const SkyGenerationScene&) = delete;
	SkyGenerationScene& operator=(const SkyGenerationScene&) = delete;

	Vec4f sun_dir; // unit, w = 0
	std::unique_ptr<World> world;
	const AtmosphereMedium* atmosphere; // owned by the world's boundary material
	std::unique_ptr<MasterBuffer> master; // required by the tracers, never read
	std::vector<PCG32> rngs;
	std::vector<Reference<MLTPathTracer>> tracer_refs;
	std::vector<MLTPathTracer*> tracers; // tracer_refs' pointers, for the tasks
};


// Traces one zenith row of the grid: all yres columns at every wavelength.
class ComputeSkyDataTask : public Veltra::Task
{
public:
	ComputeSkyDataTask(uint32_t x, uint32_t xres, uint32_t yres, uint32_t num_wavelengths, const Vec4f& sun_dir, const World& world,
		const std::vector<MLTPathTracer*>& tracers, const std::vector<float>& wavelengths, float* data, uint32_t num_samples);

	// Uses tracers[thread_index]; writes only its row's values of data.
	void run(size_t thread_index) override;

	uint32_t x; // zenith row
	uint32_t xres;
	uint32_t yres;
	uint32_t num_wavelengths;
	Vec4f sun_dir;
	float sun_radius; // rad
	float cos_sun_radius;
	const World& world;
	const std::vector<MLTPathTracer*>& tracers; // one per task-manager thread
	const std::vector<float>& wavelengths; // bin centres, nm
	float* data; // j + num_wavelengths (i + yres x) for bin j of column i
	uint32_t num_samples;
};
