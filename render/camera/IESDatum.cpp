#include "render/camera/IESDatum.h"

#include "core/FileUtils.h"
#include "core/Parser.h"
#include "core/StringUtils.h"

#include <algorithm>
#include <cmath>


namespace
{

const float rad_to_deg = 57.295776f;
const int num_vertical_index = 128;
const int sampling_res = 64; // cells of the sampling grid in theta and in phi

inline bool isWhitespace(char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

inline bool isLetter(char c)
{
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

void skipWhitespace(Parser& p)
{
	while(p.notEOF() && isWhitespace(p.current()))
		p.advance();
}

// Past the end of the current line: LF, CR or CR LF.
void skipRestOfLine(Parser& p)
{
	while(p.notEOF() && p.current() != '\n' && p.current() != '\r')
		p.advance();
	if(p.currentIsChar('\r'))
		p.advance();
	if(p.currentIsChar('\n'))
		p.advance();
}

uint32_t readUInt(Parser& p, const char* what)
{
	skipWhitespace(p);
	uint32_t v;
	if(!p.parseUnsignedInt(v))
		throw IESDatumExcep(std::string("Error parsing ") + what);
	return v;
}

double readDouble(Parser& p, const char* what)
{
	skipWhitespace(p);
	double v;
	if(!p.parseDouble(v))
		throw IESDatumExcep(std::string("Error parsing ") + what);
	return v;
}

float readFloat(Parser& p, const char* message)
{
	skipWhitespace(p);
	float v;
	if(!p.parseFloat(v))
		throw IESDatumExcep(message);
	return v;
}

uint64_t bytesLeft(const Parser& p)
{
	return p.textsize - p.currentpos;
}

const float MAX_CANDELA = 1e12f;

// An angle of the profile, in degrees between 0 and max_degrees.
float readAngle(Parser& p, const char* kind, float max_degrees)
{
	const float angle = readFloat(p, (std::string("Error parsing ") + kind + " angle").c_str());
	if(!(angle >= 0 && angle <= max_degrees))
		throw IESDatumExcep(std::string("The ") + kind + " angle " + StringUtils::floatToString(angle) + " is out of range: " + kind +
			" angles lie between 0 and " + StringUtils::toString((int64_t)max_degrees) + " degrees.");
	return angle;
}

} // namespace


IESDatum::IESDatum(const std::string& path)
{
	std::string text;
	try
	{
		FileUtils::readEntireFileToString(path, text);
	}
	catch(FileUtils::FileUtilsExcep& e)
	{
		throw IESDatumExcep(e.what());
	}
	parse(text);
}


std::unique_ptr<IESDatum> IESDatum::fromText(const std::string& text)
{
	std::unique_ptr<IESDatum> datum(new IESDatum());
	datum->parse(text);
	return datum;
}


void IESDatum::parse(const std::string& text)
{
	Parser p(text.data(), text.size());

	// The first line is the format identifier.
	if(p.eof() || isWhitespace(p.current()))
		throw IESDatumExcep("Parse error, first line empty");
	skipRestOfLine(p);

	// Keyword lines up to the tilt line. Only "TILT" in capitals at the very start of a line,
	// followed by a non-letter, counts.
	while(true)
	{
		if(p.eof())
			throw IESDatumExcep("Parse error, failed to find 'TILT'");
		if(bytesLeft(p) >= 4 && text.compare(p.currentpos, 4, "TILT") == 0 && !(bytesLeft(p) > 4 && isLetter(text[p.currentpos + 4])))
			break;
		skipRestOfLine(p);
	}
	p.currentpos += 4;
	if(!p.currentIsChar('='))
		throw IESDatumExcep("Parse error, expected '='");
	skipRestOfLine(p); // tilt data is not read

	const uint32_t num_lamps = readUInt(p, "num_lamps");
	const double lumens_per_lamp = readDouble(p, "lumens_per_lamp");
	const double candela_multiplier = readDouble(p, "candela_multiplier");

	const uint32_t num_vertical = readUInt(p, "num_vertical_angles");
	const uint32_t num_horizontal = readUInt(p, "num_horizontal_angles");

	const uint32_t photometric_type = readUInt(p, "photometric_type");
	readUInt(p, "units_type");
	readDouble(p, "width");
	readDouble(p, "length");
	readDouble(p, "height");
	skipRestOfLine(p);
	readDouble(p, "ballast_factor");
	readDouble(p, "future_use");
	readDouble(p, "input_watts");
	skipRestOfLine(p);

	if(photometric_type != 1)
		throw IESDatumExcep("Error: only photometric files of type C supported.");

	// Every angle and candela value takes at least one byte: counts the rest of the file
	// cannot hold are refused before they size anything (a few bytes could otherwise ask for
	// gigabytes).
	if(num_vertical > bytesLeft(p))
		throw IESDatumExcep("Error parsing num_vertical_angles");
	if(num_horizontal > bytesLeft(p) || (uint64_t)num_vertical + num_horizontal + (uint64_t)num_vertical * num_horizontal > bytesLeft(p))
		throw IESDatumExcep("Error parsing num_horizontal_angles");

	vertical_angles.resize(num_vertical);
	for(uint32_t i = 0; i < num_vertical; ++i)
		vertical_angles[i] = readAngle(p, "vertical", 180.f);
	skipRestOfLine(p);
	if(vertical_angles.empty())
		throw IESDatumExcep("Vertical angles empty.");
	if(vertical_angles[0] != 0.0f)
		throw IESDatumExcep("Only IES files with vertical angles starting at 0 degrees supported.");

	horizontal_angles.resize(num_horizontal);
	for(uint32_t i = 0; i < num_horizontal; ++i)
		horizontal_angles[i] = readAngle(p, "horizontal", 360.f);
	skipRestOfLine(p);
	if(horizontal_angles.empty())
		throw IESDatumExcep("Horizontal angles empty.");

	candela.resizeNoCopy(num_horizontal, num_vertical);
	for(uint32_t h = 0; h < num_horizontal; ++h)
		for(uint32_t v = 0; v < num_vertical; ++v)
		{
			const float value = readFloat(p, "Error parsing candela value.");
			// A damaged value would give the light no power, or all of it, without a word. A
			// value just below 0 is a table's rounding (cos 90 degrees) and stands for none.
			if(!(value >= -1 && value <= MAX_CANDELA))
				throw IESDatumExcep("Candela value " + StringUtils::floatToString(value) + " (horizontal angle " + StringUtils::toString((uint64_t)h + 1) +
					", vertical angle " + StringUtils::toString((uint64_t)v + 1) + ") is out of range: candela values lie between 0 and 1e12.");
			candela.elem(h, v) = std::max(value, 0.f);
		}

	buildDerivedData(num_lamps, lumens_per_lamp, candela_multiplier);
}


void IESDatum::buildDerivedData(uint32_t num_lamps, double lumens_per_lamp, double candela_multiplier)
{
	const size_t last = vertical_angles.size() - 1;
	const float v_last = vertical_angles[last];
	size_t i = 0;
	for(int j = 0; j < num_vertical_index; ++j)
	{
		const float target = (float)j * v_last / (float)num_vertical_index;
		while(i < last && vertical_angles[i] < target)
			++i;
		vertical_index[j] = (int32_t)i;
	}

	if(lumens_per_lamp >= 0)
	{
		luminous_flux = (float)((double)num_lamps * lumens_per_lamp);
	}
	else
	{
		// Absolute photometry: integrate the intensity over the lower hemisphere, theta in
		// steps of pi/1024 below pi/2 and phi in steps of pi/256 over the full turn.
		const double pi = 3.14159265358979323846;
		double sum = 0;
		for(int k = 0; k < 512; ++k)
		{
			const double theta = k * (pi / 1024);
			double ring = 0;
			for(int l = 0; l < 512; ++l)
				ring += getIntensity((float)theta, (float)(l * (pi / 256)));
			sum += std::sin(theta) * ring;
		}
		luminous_flux = (float)(candela_multiplier * sum * 3.764955292163604e-05);
	}

	Array2D<float> weights(sampling_res, sampling_res);
	const float pi_f = 3.14159265f;
	for(int k = 0; k < sampling_res; ++k)
	{
		const float theta = ((float)k + 0.5f) / (float)sampling_res * (pi_f / 2);
		for(int l = 0; l < sampling_res; ++l)
		{
			const float phi = ((float)l + 0.5f) / (float)sampling_res * (2 * pi_f);
			weights.elem((size_t)l, (size_t)k) = std::sin(theta + pi_f / 128) * getIntensity(theta, phi) / std::cos(theta);
		}
	}
	sampling_distribution.build(weights);
}


float IESDatum::getIntensity(float theta, float phi) const
{
	const float theta_deg = theta * rad_to_deg;
	if(!(theta_deg >= 0.0f))
		return 0.0f;

	const size_t num_v = vertical_angles.size();
	const float v_last = vertical_angles[num_v - 1];
	// A one-angle profile has v_last = 0 (infinite or NaN scaled angle): clamped before the
	// conversion, which C++ leaves undefined out of range. Any start at or below the answer
	// gives the same search result.
	const float scaled = (float)num_vertical_index * theta_deg / v_last;
	const int j = scaled >= (float)(num_vertical_index - 1) ? num_vertical_index - 1 : (scaled > 0.0f ? (int)scaled : 0);
	size_t k = (size_t)vertical_index[j];

	if(horizontal_angles.size() == 1)
	{
		// Rotationally symmetric. Past the last vertical angle the last value holds.
		while(k < num_v && !(vertical_angles[k] > theta_deg))
			++k;
		if(k == num_v)
			return candela.elem(0, num_v - 1);
		const float b = (theta_deg - vertical_angles[k - 1]) / (vertical_angles[k] - vertical_angles[k - 1]);
		return candela.elem(0, k - 1) * (1 - b) + candela.elem(0, k) * b;
	}

	// Profiles measured over half or a quarter of the turn are mirrored into it.
	float phi_deg = phi * rad_to_deg;
	const float h_last = horizontal_angles.back();
	if(h_last == 180.0f)
	{
		if(phi_deg >= 180.0f)
			phi_deg = 360.0f - phi_deg;
	}
	else if(h_last == 90.0f)
	{
		if(phi_deg >= 180.0f)
			phi_deg = 360.0f - phi_deg;
		if(phi_deg >= 90.0f)
			phi_deg = 180.0f - phi_deg;
	}

	const size_t num_h = horizontal_angles.size();
	size_t h = 1;
	while(h < num_h && !(phi_deg < horizontal_angles[h]))
		++h;
	while(k < num_v && !(theta_deg < vertical_angles[k]))
		++k;
	// Exactly at the last measured angle the last interval ends: the file's value (folding
	// sends half the directions of a quadrant profile to exactly 90 degrees).
	if(h == num_h && phi_deg == h_last)
		h = num_h - 1;
	if(k == num_v && num_v > 1 && theta_deg == v_last)
		k = num_v - 1;
	// Past the last measured angle in either direction there is no light.
	if(h == num_h || k == num_v)
		return 0.0f;

	const float a = (phi_deg - horizontal_angles[h - 1]) / (horizontal_angles[h] - horizontal_angles[h - 1]);
	const float b = (theta_deg - vertical_angles[k - 1]) / (vertical_angles[k] - vertical_angles[k - 1]);
	return ((1 - a) * candela.elem(h - 1, k - 1) + a * candela.elem(h, k - 1)) * (1 - b) +
		((1 - a) * candela.elem(h - 1, k) + a * candela.elem(h, k)) * b;
}


Vec4f IESDatum::sampleDirection(const Vec2f& sample, float& pdf_out, float& intensity_out) const
{
	const float pi = 3.14159265f;
	int r, c;
	float p_r, p_c;
	const float y = sampleInCell(sampling_distribution.marginal, sample.y, r, p_r);
	const float theta = y / (float)sampling_res * (pi / 2);
	const float x = sampleInCell(sampling_distribution.rows[r], sample.x, c, p_c);
	const float phi = x / (float)sampling_res * (2 * pi);

	const float sin_theta = std::sin(theta);
	pdf_out = ((float)sampling_res * p_c) * ((float)sampling_res * p_r) * 0.101321176f / sin_theta;
	intensity_out = getIntensity(theta, phi);
	return Vec4f(std::cos(phi) * sin_theta, std::sin(phi) * sin_theta, std::cos(theta), 0.0f);
}


float IESDatum::evalDirection(const Vec4f& d, float& pdf_out) const
{
	const float pi = 3.14159265f;
	const float theta = std::acos(d.z);
	float phi = std::atan2(d.y, d.x);
	if(phi < 0)
		phi += 2 * pi;
	pdf_out = sampling_distribution.pdf(phi / (2 * pi), theta * (2 / pi)) * 0.101321176f / std::sin(theta);
	return getIntensity(theta, phi) / std::fabs(d.z);
}
