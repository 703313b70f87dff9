/*
 * Implements the five kinds of spectrum and the table of spectral coefficients. Each spectrum
 * writes itself as one element named after its kind, clones itself through its constructor and
 * feeds its numbers to a running hash. The table only writes, and leaves the surrounding element
 * to its caller. Numbers that are not finite can be hashed but not written: the writing helpers
 * throw on them.
 */
#include "sdk/Spectrum.h"

#include "sdk/HashAppend.h"
#include "sdk/OStream.h"
#include "sdk/XMLWriteUtils.h"
#include "core/StringUtils.h"

using namespace XMLWriteUtils;

namespace Veltra
{

// Reads three doubles from rgb_ and keeps its own copy of them.
RGBSpectrum::RGBSpectrum(const double* rgb_, double gamma_)
:	gamma(gamma_)
{
	for(int i = 0; i < 3; ++i)
		rgb[i] = rgb_[i];
}

RGBSpectrum::RGBSpectrum(double r, double g, double b, double gamma_)
:	gamma(gamma_)
{
	rgb[0] = r;
	rgb[1] = g;
	rgb[2] = b;
}

void RGBSpectrum::writeXML(OStream& stream, uint32_t depth) const
{
	// The outer element names the kind, and the inner one of the same name, a level deeper, holds
	// the three numbers.
	writeOpenTag(stream, depth, "rgb");
	writeVec3(stream, depth + 1, "rgb", rgb);
	writeDouble(stream, depth + 1, "gamma", gamma);
	writeCloseTag(stream, depth, "rgb");
}

Reference<Spectrum> RGBSpectrum::clone() const
{
	return new RGBSpectrum(rgb, gamma);
}

void RGBSpectrum::appendToHash(XXH64_state_t* state) const
{
	// No kind of spectrum feeds its type. An RGB and a peak spectrum that both hold 1, 1, 1, 1
	// give the same bytes, so a caller that must tell them apart hashes getType as well.
	HashAppend::appendDoubles(state, rgb, 3);
	HashAppend::appendDouble(state, gamma);
}


UniformSpectrum::UniformSpectrum(double value_) : value(value_) {}

void UniformSpectrum::writeXML(OStream& stream, uint32_t depth) const
{
	writeOpenTag(stream, depth, "uniform");
	writeDouble(stream, depth + 1, "value", value);
	writeCloseTag(stream, depth, "uniform");
}

Reference<Spectrum> UniformSpectrum::clone() const
{
	return new UniformSpectrum(value);
}

void UniformSpectrum::appendToHash(XXH64_state_t* state) const
{
	// Raw bytes go in, so -0.0 and 0 hash differently although both are written as "0".
	HashAppend::appendDouble(state, value);
}


BlackBodySpectrum::BlackBodySpectrum(double temperature_, double gain_) : temperature(temperature_), gain(gain_) {}

void BlackBodySpectrum::writeXML(OStream& stream, uint32_t depth) const
{
	writeOpenTag(stream, depth, "blackbody");
	writeDouble(stream, depth + 1, "temperature", temperature);
	// If gain is not finite this call throws, and by then the opening tag and the temperature are
	// already in the stream.
	writeDouble(stream, depth + 1, "gain", gain);
	writeCloseTag(stream, depth, "blackbody");
}

Reference<Spectrum> BlackBodySpectrum::clone() const
{
	return new BlackBodySpectrum(temperature, gain);
}

void BlackBodySpectrum::appendToHash(XXH64_state_t* state) const
{
	HashAppend::appendDouble(state, temperature);
	HashAppend::appendDouble(state, gain);
}


PeakSpectrum::PeakSpectrum(double peak_min_, double peak_width_, double peak_value_, double base_value_)
:	peak_min(peak_min_), peak_width(peak_width_), peak_value(peak_value_), base_value(base_value_)
{}

void PeakSpectrum::writeXML(OStream& stream, uint32_t depth) const
{
	writeOpenTag(stream, depth, "peak");
	writeDouble(stream, depth + 1, "peak_min", peak_min);
	// The width is stored and written, not the upper end: a peak from 4e-7 with width 5e-8 reaches
	// 4.5e-7.
	writeDouble(stream, depth + 1, "peak_width", peak_width);
	writeDouble(stream, depth + 1, "peak_value", peak_value);
	writeDouble(stream, depth + 1, "base_value", base_value);
	writeCloseTag(stream, depth, "peak");
}

Reference<Spectrum> PeakSpectrum::clone() const
{
	return new PeakSpectrum(peak_min, peak_width, peak_value, base_value);
}

void PeakSpectrum::appendToHash(XXH64_state_t* state) const
{
	HashAppend::appendDouble(state, peak_min);
	HashAppend::appendDouble(state, peak_width);
	HashAppend::appendDouble(state, peak_value);
	HashAppend::appendDouble(state, base_value);
}


RegularSpectrum::RegularSpectrum(double start_wavelength_, double end_wavelength_, const Vector<double>& values_)
:	start_wavelength(start_wavelength_), end_wavelength(end_wavelength_), values(values_)
{}

void RegularSpectrum::writeXML(OStream& stream, uint32_t depth) const
{
	writeOpenTag(stream, depth, "regular_tabulated");
	writeDouble(stream, depth + 1, "start_wavelength", start_wavelength);
	writeDouble(stream, depth + 1, "end_wavelength", end_wavelength);
	// The count is taken from the vector, so it agrees with the list below.
	writeInt(stream, depth + 1, "num_values", (int32_t)values.size());
	writeTabs(stream, depth + 1);
	// The lengths 8 and 10 passed here and at the end count the literal's characters, with the
	// newline in the second.
	stream.write("<values>", 8);
	for(size_t i = 0; i < values.size(); ++i)
	{
		stream.write(XMLWriteUtils::numberText(values[i], "values"));
		// A space follows every value, the last one too: three samples give "1 0.5 0.25 ", and an
		// empty list gives nothing between the tags.
		stream.write(' ');
	}
	stream.write("</values>\n", 10);
	writeCloseTag(stream, depth, "regular_tabulated");
}

Reference<Spectrum> RegularSpectrum::clone() const
{
	return new RegularSpectrum(start_wavelength, end_wavelength, values);
}

void RegularSpectrum::appendToHash(XXH64_state_t* state) const
{
	HashAppend::appendDouble(state, start_wavelength);
	HashAppend::appendDouble(state, end_wavelength);
	// The count precedes the samples and marks where the list ends. An empty list still feeds both
	// wavelengths and a count of 0.
	HashAppend::appendUInt64(state, (uint64_t)values.size());
	HashAppend::appendDoubles(state, values.data(), values.size());
}


void TabulatedSpectralData::writeXML(OStream& stream, uint32_t depth) const
{
	writeDouble(stream, depth, "start_wavelength", start_wavelength);
	writeDouble(stream, depth, "end_wavelength", end_wavelength);
	// Rows and columns are written as stored; they are not worked out from the number of values.
	writeInt(stream, depth, "num_rows", num_rows);
	writeInt(stream, depth, "num_columns", num_columns);
	// The tag lines are indented by depth, but the rows between them start at the left margin.
	writeOpenTag(stream, depth, "values");
	for(size_t i = 0; i < values.size(); ++i)
	{
		stream.write(XMLWriteUtils::numberText(values[i], "values"));
		// A row ends after num_columns values; without a usable column count no row ends.
		const bool row_done = num_columns > 0 && (i + 1) % (size_t)num_columns == 0;
		// With 3 columns, the values at i = 2 and i = 5 are followed by a newline, because 3 and 6
		// divide evenly. Testing num_columns > 0 first prevents a division by zero and keeps a
		// negative count from turning into a huge unsigned one.
		stream.write(row_done ? '\n' : ' ');
	}
	// After an incomplete row the closing tag follows on the same line, since only a full row
	// brings a newline.
	writeCloseTag(stream, depth, "values");
}

} // namespace Veltra
