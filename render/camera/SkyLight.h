#pragma once

#include "render/camera/EnvEmitter.h"
#include "render/spectral/SpectrumKinds.h"

#include <cstdint>
#include <vector>


// A function of t on [x0, x1] = [0, 1] tabulated at n evenly spaced points, three floats
// per entry, read with linear interpolation and clamped to the end entries.
class InterpolatedTable
{
public:
	struct Entry
	{
		float v[3];
	};

	InterpolatedTable() : n(0), x0(0), x1(1), scale(0) {}

	void resize(int count);
	Entry& operator[](int i) { return entries[i]; }

	// Entries i and i + 1 (i = trunc((t - x0) scale)) blended by the fraction; the first entry
	// below the range, the last from the last entry on.
	inline void lookup(float t, float out[3]) const;

	std::vector<Entry> entries;
	int n;
	float x0, x1;
	float scale; // n - 1
};


// The sun-and-sky environment of the "original" model: a sun disk of fixed angular size in a
// given direction, attenuated by the atmosphere, and optionally the analytic daylight sky
// (the Perez formula for luminance and chromaticity, turned into a spectrum with the CIE
// daylight basis). In extra-atmospheric mode the sun keeps its spectrum outside the
// atmosphere and there is no sky. Everything is computed by the constructor; afterwards the
// emitter is immutable and read by all render threads at once. Normals, the two-sided flag
// and want_pdf are ignored: the sampling does not depend on the receiver.
class alignas(16) SkyLight final : public EnvEmitter
{
public:
	// sun_dir: three doubles, unit length, z up. Any turbidity is accepted.
	SkyLight(const double* sun_dir, double turbidity, bool extra_atmospheric, bool enable_sky, uint32_t sky_layer,
		uint32_t sun_layer);
	~SkyLight() override;

	void build(PrintOutput& print_output, Veltra::TaskManager& task_manager) override;
	void evaluate(const Vec4f& dir, const WavelengthInfo& wl, const Vec4f* normal, bool two_sided, bool want_pdf,
		EnvEmitterEvalResult& result_out) const override;
	// The sun's cone with probability sun_prob, else the whole sphere uniformly; never fails.
	bool sampleDirection(PathSampler& sampler, const WavelengthInfo& wl, const Vec4f* normal, bool two_sided,
		EnvEmitterSample& sample_out) const override;
	float pdfForNormal(const Vec4f& normal, bool two_sided, const EnvEmitterSample& sample) const override;
	int getMaxLayerIndex() const override;
	bool hasSun() const override { return true; }
	int getSunLayerIndex() const override { return (int)sun_layer; }
	int getSkyLayerIndex() const override { return (int)sky_layer; }
	Vec4f getSunDir() const override { return sun_dir4; }

	// The sky's radiance towards the receiver for a unit direction whose z is at least 0.001,
	// per metre of wavelength, at the sample's wavelengths.
	void skyRadiance(const Vec4f& d, const WavelengthInfo& wl, SpectralVector& out) const;

	// The sun frame: t, b, the sun direction s and the origin.
	Vec4f frame_t, frame_b, frame_s, frame_origin;
	Vec4f sun_dir4; // w = 0

	RegularSpectrum extraterrestrial_sun; // W/(m^2 sr m)
	RegularSpectrum ground_sun;           // as seen through the atmosphere

	Reference<IrregularSpectrum> ozone_absorption;       // k_o, per cm
	Reference<IrregularSpectrum> mixed_gas_absorption;   // k_g
	Reference<IrregularSpectrum> water_vapour_absorption; // k_wa

	Reference<SpectrumGraph> daylight_S0, daylight_S1, daylight_S2;
	float lum_S0, lum_S1, lum_S2;

	float one_minus_cos_sun_radius;
	double sun_dir_d[3];
	double sun_radius;        // rad
	float cos_sun_radius;
	double sun_zenith_angle;  // theta_s, rad
	float inv_sun_solid_angle; // 1 / sr
	float sun_prob;           // share of sun samples
	float pdf_in_disk;
	float pdf_outside_disk;

	// A, B, C, D, E of Y, then of x, then of y.
	float perez[15];

	double turbidity;
	float zenith_Y; // cd/m^2
	float zenith_x, zenith_y;
	float inv_zenith_F[3]; // 1 / F(0, theta_s) for Y, x, y

	bool extra_atmospheric;
	bool enable_sky;

	InterpolatedTable zenith_angle_table; // 1 + A e^(B / cos theta), at |cos theta|
	InterpolatedTable sun_angle_table;    // 1 + C e^(D gamma) + E cos^2 gamma, at ((cos gamma + 1) / 2)^8

	uint32_t sun_layer;
	uint32_t sky_layer;

	RegularSpectrum daylight_S0_regular, daylight_S1_regular, daylight_S2_regular;
};


inline void InterpolatedTable::lookup(float t, float out[3]) const
{
	const float x = (t - x0) * scale;
	const int i = (int)x;
	const float* e;
	if(i < 0)
		e = entries[0].v;
	else if(i + 1 < n)
	{
		const float f = x - (float)i;
		const float* a = entries[i].v;
		const float* b = entries[i + 1].v;
		out[0] = a[0] + (b[0] - a[0]) * f;
		out[1] = a[1] + (b[1] - a[1]) * f;
		out[2] = a[2] + (b[2] - a[2]) * f;
		return;
	}
	else
		e = entries[n - 1].v;
	out[0] = e[0];
	out[1] = e[1];
	out[2] = e[2];
}
