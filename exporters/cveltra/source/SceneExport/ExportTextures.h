#pragma once

// Texture descriptions, texture-coordinate generators and spectra for the material conversions:
// the renderer's forms of a channel's image files (a host bitmap shader's file, copied out of a
// preset library, looked up among the plug-in's preview images or reduced to one frame of an
// image sequence) and of its colour, blackbody, peak, uniform and tabulated settings.

#include "exporters/cveltra/fakehost/Host.h"
#include "sdk/Spectrum.h"
#include "sdk/TexCoordGenerator.h"
#include "sdk/Texture.h"

#include <cstdint>
#include <string>

class ExportFrame;

// Render-settings link to the object whose placement turns the background's spherical textures.
constexpr int32_t RS_BACKGROUND_ORIENTATION_OBJECT = 1446;

// A texture of the file at path: the value mapping a v^2 + b v + c, its exponent (used only when
// use_exponent is set), smoothing, the first UV set and the generator of makeTexCoordGenerator.
Veltra::Texture makeTexture(const std::string& path, double exponent, double a, double b, double c, bool smooth, bool use_exponent,
	ExportFrame& frame, bool spherical);

// The texture of a host bitmap shader's file (the default texture without a shader). A preset
// library image is copied once into the frame's textures directory under a flattened name;
// material previews look for the file among the plug-in's preview images first; the path is
// resolved as the host resolves texture paths and, for an image sequence, reduced to the frame
// of the document's time.
Veltra::Texture makeBitmapShaderTexture(fakehost::Document* document, const fakehost::Shader* shader, double exponent, double a, double b,
	double c, bool smooth, bool use_exponent, ExportFrame& frame, bool spherical);

// Plane textures: the identity UV generator. Spherical (sky) textures: a spherical generator
// turned by the render settings' orientation object and, when it carries a texture tag, by the
// tag's matrix and the signs of its lengths; the identity without the object.
Veltra::TexCoordGeneratorRef makeTexCoordGenerator(bool spherical, ExportFrame& frame);

// The matrix with each axis divided by its length (an axis of length 0 stays zero); the offset
// is kept.
fakehost::Matrix normaliseMatrixAxes(const fakehost::Matrix& m);

// The file of an image sequence that belongs to the document's time: the bitmap settings'
// first and last frame, frame rate and timing mode (0 plain, 1 loop, other ping-pong) pick the
// frame, whose number replaces the digits before the file's suffix (padded as they were, else
// plain). The file name itself when it is empty or the sequence has one frame. A frame whose
// file exists in neither form is reported on the console and its plain name returned.
std::string imageSequenceFrame(const std::string& file, const fakehost::Document* document, const fakehost::Container& settings);

// The decimal value right-aligned in width places, filled with '0' (width 0: the plain number).
std::string formatPaddedInt(int32_t value, int32_t width);

// Spectra of the constant settings of a channel. Wavelengths of spectrumFromText are given in
// nanometres; the values are the text's words read as host numbers, (0.1, 0.1) with fewer than
// two words.
Veltra::SpectrumRef makeRGBSpectrum(const fakehost::Vector& colour, double gamma, double gain);
Veltra::SpectrumRef makeBlackBodySpectrum(double temperature, double gain);
Veltra::SpectrumRef makeUniformSpectrum(double value);
Veltra::SpectrumRef makePeakSpectrum(double peak_min, double peak_width, double base_value, double peak_value);
Veltra::SpectrumRef spectrumFromText(double start_nm, double end_nm, const std::string& values);

// The text with every occurrence of the pattern replaced, searching from the start each time.
std::string replaceAllInString(const std::string& text, const std::string& pattern, const std::string& replacement);
