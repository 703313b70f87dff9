/*
 * Loads one response curve per colour channel from a text file and applies them to image pixels.
 * The public constructor reads the whole file, then parses three blocks in file order, resampling
 * each into a fixed-size table. Tone mapping multiplies each pixel by a matrix that already holds
 * the exposure scale, looks each channel up in its table and stores the square. The tables are
 * filled only during construction, and a copy made for another camera exposure takes them over
 * without touching the file.
 */
#include "render/camera/CameraToneMapper.h"

#include "render/camera/ToneMapperPixels.h"
#include "render/spectral/SpectrumKinds.h"
#include "core/FileUtils.h"
#include "core/Parser.h"

#include <cmath>
#include <cstring>
#include <vector>

using namespace ToneMapping;


namespace
{

const char* const read_error = "a number is missing or is no finite number: the file is damaged.";

inline bool isLineEnd(char c) { return c == '\n' || c == '\r'; }
inline bool isBlank(char c) { return c == ' ' || c == '\t' || isLineEnd(c); }

// Moves past the rest of the current line and its end ("\n", "\r" or "\r\n").
void skipLine(Parser& parser)
{
	while(parser.notEOF() && !isLineEnd(parser.current()))
		parser.advance();
	// Testing for the carriage return first makes "\r\n" one line end; in the other order its "\n"
	// would remain and count as a further line.
	if(parser.currentIsChar('\r'))
		parser.advance();
	if(parser.currentIsChar('\n'))
		parser.advance();
}

void skipBlanks(Parser& parser)
{
	while(parser.notEOF() && isBlank(parser.current()))
		parser.advance();
}

// count numbers, each after optional blanks.
void readNumbers(Parser& parser, int count, double* values_out)
{
	for(int i = 0; i < count; ++i)
	{
		skipBlanks(parser);
		float v;
		// A value that overflowed to infinity would turn the whole curve into NaN.
		if(!parser.parseFloat(v) || !std::isfinite(v))
			throw ToneMapperExcep(read_error);
		values_out[i] = v;
	}
}

// One block of the file, sampled into a curve.
void readCurve(Parser& parser, float curve_out[CameraToneMapper::CURVE_SIZE])
{
	const int n = CameraToneMapper::FILE_CURVE_POINTS;
	std::vector<double> irradiance(n), brightness(n);

	for(int i = 0; i < 3; ++i)
		skipLine(parser);
	readNumbers(parser, n, irradiance.data());
	// The line end after the last irradiance value is still unread here. Without this step
	// skipLine would consume only that, and the label would be parsed as a number.
	skipBlanks(parser);
	skipLine(parser); // the label of the brightness values
	readNumbers(parser, n, brightness.data());
	// Leaves the parser on the next block's first header line, which therefore cannot be blank.
	skipBlanks(parser);

	const IrregularSpectrum response(irradiance.data(), brightness.data(), n);
	const float step = 1.f / (float)(CameraToneMapper::CURVE_SIZE - 1);
	for(int j = 0; j < CameraToneMapper::CURVE_SIZE; ++j)
		curve_out[j] = response.value((float)j * step);
}

// The curve at v >= 0, linear between entries; inputs at or above 1 give the last entry.
inline float lookUp(const float* curve, float v)
{
	const float t = v * (float)(CameraToneMapper::CURVE_SIZE - 1);
	// Being strictly below the last index keeps i + 1 inside the table. For example, v = 1/6 gives
	// t = 10.5, the mean of entries 10 and 11.
	if(!(t < (float)(CameraToneMapper::CURVE_SIZE - 1))) // also catches NaN
		return curve[CameraToneMapper::CURVE_SIZE - 1];
	const int i = (int)t;
	if(i < 0)
		return curve[0];
	const float f = t - (float)i;
	return curve[i] * (1 - f) + curve[i + 1] * f;
}

} // namespace


CameraToneMapper::CameraToneMapper(double ev_adjust_, double film_iso_, const std::string& response_function_path_, double camera_exposure_)
:	ScaledToneMapper((float)(std::pow(2.0, ev_adjust_) * 0.0045 * film_iso_ * camera_exposure_)),
	ev_adjust(ev_adjust_),
	film_iso(film_iso_),
	response_function_path(response_function_path_),
	camera_exposure(camera_exposure_)
{
	const std::string failed = "Failed to load camera response function from file \"" + response_function_path + "\": ";
	std::string text;
	try
	{
		FileUtils::readEntireFileToString(response_function_path, text);
	}
	catch(FileUtils::FileUtilsExcep& e)
	{
		throw ToneMapperExcep(failed + e.what());
	}

	Parser parser(text.data(), text.size());
	try
	{
		for(int c = 0; c < 3; ++c)
			readCurve(parser, curves[c]);
	}
	catch(ToneMapperExcep& e)
	{
		throw ToneMapperExcep(failed + e.what());
	}
	// Whatever follows the third block is not read.
}


// Recomputes the scale from the film's settings, so the exposure of the mapper copied from drops
// out instead of multiplying in.
CameraToneMapper::CameraToneMapper(const CameraToneMapper& film, double camera_exposure_)
:	ScaledToneMapper((float)(std::pow(2.0, film.ev_adjust) * 0.0045 * film.film_iso * camera_exposure_)),
	ev_adjust(film.ev_adjust),
	film_iso(film.film_iso),
	response_function_path(film.response_function_path),
	camera_exposure(camera_exposure_)
{
	std::memcpy(curves, film.curves, sizeof(curves));
}


Reference<CameraToneMapper> CameraToneMapper::withCameraExposure(double e) const
{
	return new CameraToneMapper(*this, e);
}


void CameraToneMapper::toneMap(const ToneMapParams& params, Image4f& image, int x_begin, int y_begin, int x_end, int y_end) const
{
	float m[9];
	scaledMatrix(params, scale, m);
	const float* const red = curves[0];
	const float* const green = curves[1];
	const float* const blue = curves[2];
	mapPixels(image, x_begin, y_begin, x_end, y_end, m, [=](Colour4f& p, float r, float g, float b)
	{
		const float cr = lookUp(red, clampNonNegative(r));
		const float cg = lookUp(green, clampNonNegative(g));
		const float cb = lookUp(blue, clampNonNegative(b));
		// A response of 0.5 is stored as 0.25, matching outputIsSquared. Alpha is neither scaled
		// nor squared.
		p.x[0] = clampToOne(cr * cr);
		p.x[1] = clampToOne(cg * cg);
		p.x[2] = clampToOne(cb * cb);
		p.x[3] = clampToOne(p.x[3]);
	});
}
