#pragma once

#include "render/camera/ToneMapper.h"

#include <string>


// Measured film or sensor response curves, one per channel, of v = max(scale M xyz, 0) with
// the exposure scale = 2^ev_adjust * 0.0045 * film_iso * camera_exposure; stores
// min(curve(v)^2, 1), alpha at most 1. The image holds the scene's radiance; camera_exposure is
// what the camera's shutter time and aperture make of it on the film (cameraExposure in
// RenderSettingsBuilder.h), so that film speed, exposure value, shutter and aperture act as on
// a camera.
//
// Response file (text): three blocks, for red, green and blue, each of three lines skipped,
// 1024 irradiance values, one label line, 1024 brightness values (numbers separated by
// blanks, tabs and line ends, each with an optional 'f' or 'F'). Each block's (irradiance,
// brightness) pairs, linear between pairs, are sampled at 64 inputs over [0, 1].
class CameraToneMapper : public ScaledToneMapper
{
public:
	static const int CURVE_SIZE = 64;
	static const int FILE_CURVE_POINTS = 1024;

	// Reads the response file. Throws ToneMapperExcep when it cannot be read or is malformed.
	CameraToneMapper(double ev_adjust, double film_iso, const std::string& response_function_path, double camera_exposure = 1.0);

	// The same film and settings behind another camera exposure (the file is not read again).
	Reference<CameraToneMapper> withCameraExposure(double camera_exposure) const;

	void toneMap(const ToneMapParams& params, Image4f& image, int x_begin, int y_begin, int x_end, int y_end) const override;
	bool outputIsSquared() const override { return true; }

	// The curve of channel c (0 red, 1 green, 2 blue): entry j is the response at input j / 63.
	const float* getCurve(int c) const { return curves[c]; }

	const double ev_adjust;
	const double film_iso;
	const std::string response_function_path;
	const double camera_exposure;

private:
	CameraToneMapper(const CameraToneMapper& film, double camera_exposure);

	float curves[3][CURVE_SIZE];
};
