/*
 * Checks how spectra and coefficient tables are written, hashed and cloned. One table of cases
 * drives the spectrum kinds through the same steps: type, XML or refusal, hash, then clone.
 * Expected hashes are computed separately from a plain list of bytes, which pins the order and
 * width of everything a spectrum feeds in. The remaining tests cover ownership of copied samples
 * and the line layout of tables.
 */
#include "sdk/Spectrum.h"

#include "sdk/OStream.h"
#include "sdk/XMLWriteUtils.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace Veltra;

namespace
{

// An exception from writeXML passes straight through, which the cases with a refused number depend
// on.
std::string written(const Spectrum& s, uint32_t depth)
{
	BufferOStream out;
	s.writeXML(out, depth);
	return out.getString();
}

uint64_t hashOf(const Spectrum& s)
{
	XXH64_state_t* state = XXH64_createState();
	XXH64_reset(state, 0);
	s.appendToHash(state);
	const uint64_t h = XXH64_digest(state);
	XXH64_freeState(state);
	return h;
}

// XXH64 of the given doubles and 64-bit counts laid out as raw little-endian bytes.
uint64_t hashOfBytes(const std::vector<std::pair<bool, double>>& items)
{
	std::vector<unsigned char> bytes;
	for(const auto& item : items)
	{
		// Each item fills exactly 8 bytes, whether it is a count or a double. The copy keeps the
		// machine's byte order, so the layout is little-endian on a little-endian machine.
		unsigned char b[8];
		if(item.first)
		{
			const uint64_t n = (uint64_t)item.second;
			std::memcpy(b, &n, 8);
		}
		else
			std::memcpy(b, &item.second, 8);
		bytes.insert(bytes.end(), b, b + 8);
	}
	return XXH64(bytes.data(), bytes.size(), 0);
}
std::pair<bool, double> D(double x) { return { false, x }; }
// The count travels as a double and is cast back later, which is exact for the small counts used
// here.
std::pair<bool, double> N(uint64_t n) { return { true, (double)n }; }

struct WriteCase
{
	// A function rather than an object, so each spectrum is created only when the loop reaches its
	// case.
	std::function<SpectrumRef()> make;
	int type;
	std::string xml; // at depth 2
	std::vector<std::pair<bool, double>> hash_bytes;
	// When this is set, writing has to throw and xml is not compared; when null, writing has to
	// succeed.
	const char* refused = nullptr; // the element a scene file cannot hold (a number not finite)
};

TEST(SpectrumTest, EachKindWritesHashesAndReportsItsType)
{
	// The same variable goes into the spectrum and into the expected bytes. Comparing hashes of
	// bytes works for it, whereas NaN never equals itself as a number.
	const double nan = std::numeric_limits<double>::quiet_NaN();
	const double inf = std::numeric_limits<double>::infinity();
	const std::vector<WriteCase> cases = {
		{ [] { return SpectrumRef(new RGBSpectrum(0.5, 0.25, 1, 2.2)); }, 2,
			"\t\t<rgb>\n\t\t\t<rgb>0.5 0.25 1</rgb>\n\t\t\t<gamma>2.2</gamma>\n\t\t</rgb>\n",
			{ D(0.5), D(0.25), D(1), D(2.2) } },
		{ [] { return SpectrumRef(new UniformSpectrum(-0.0)); }, 4,
			"\t\t<uniform>\n\t\t\t<value>0</value>\n\t\t</uniform>\n",
			{ D(-0.0) } },
		{ [=] { return SpectrumRef(new BlackBodySpectrum(6500, nan)); }, 0,
			"", { D(6500), D(nan) }, "<gain>" },
		{ [=] { return SpectrumRef(new PeakSpectrum(4e-7, 5e-8, inf, -inf)); }, 1,
			"", { D(4e-7), D(5e-8), D(inf), D(-inf) }, "<peak_value>" },
		{ [] { return SpectrumRef(new RegularSpectrum(4e-7, 7e-7, Vector<double>{ 1, 0.5, 0.25 })); }, 3,
			"\t\t<regular_tabulated>\n\t\t\t<start_wavelength>4e-7</start_wavelength>\n"
			"\t\t\t<end_wavelength>7e-7</end_wavelength>\n\t\t\t<num_values>3</num_values>\n"
			"\t\t\t<values>1 0.5 0.25 </values>\n\t\t</regular_tabulated>\n",
			{ D(4e-7), D(7e-7), N(3), D(1), D(0.5), D(0.25) } },
		{ [] { return SpectrumRef(new RegularSpectrum(4e-7, 7e-7, Vector<double>())); }, 3,
			"\t\t<regular_tabulated>\n\t\t\t<start_wavelength>4e-7</start_wavelength>\n"
			"\t\t\t<end_wavelength>7e-7</end_wavelength>\n\t\t\t<num_values>0</num_values>\n"
			"\t\t\t<values></values>\n\t\t</regular_tabulated>\n",
			{ D(4e-7), D(7e-7), N(0) } },
	};
	for(size_t i = 0; i < cases.size(); ++i)
	{
		const SpectrumRef s = cases[i].make();
		EXPECT_EQ(s->getType(), cases[i].type) << i;
		if(cases[i].refused)
		{
			try
			{
				written(*s, 2);
				// Reached only if writing did not throw, which is then the failure.
				ADD_FAILURE() << i;
			}
			catch(const NonFiniteNumberException& e)
			{
				// Position 0 means the message begins with the element's name. In the peak case
				// both values are infinite, and peak_value is named because it is written before
				// base_value.
				EXPECT_EQ(e.what().find(cases[i].refused), 0u) << e.what();
			}
		}
		else
		{
			EXPECT_EQ(written(*s, 2), cases[i].xml) << i;
		}
		// Runs for refused cases too, since hashing accepts numbers that cannot be written.
		EXPECT_EQ(hashOf(*s), hashOfBytes(cases[i].hash_bytes)) << i;

		// A clone is a separate object with equal members and its own count.
		const SpectrumRef c = s->clone();
		EXPECT_NE(c.getPointer(), s.getPointer());
		// A count of 1 means that c is the clone's only holder.
		EXPECT_EQ(c->getRefCount(), 1);
		EXPECT_EQ(c->getType(), s->getType());
		if(!cases[i].refused)
		{
			EXPECT_EQ(written(*c, 2), cases[i].xml) << i;
		}
	}
}

TEST(SpectrumTest, CloneOfRegularSpectrumOwnsItsValues)
{
	// Held by its exact type, because values cannot be reached through the base class.
	Reference<RegularSpectrum> s = new RegularSpectrum(4e-7, 7e-7, Vector<double>{ 1, 2 });
	SpectrumRef c = s->clone();
	// Changing the original and then releasing it covers both ways a shared buffer would show: a 5
	// in the clone, or samples that are gone.
	s->values[0] = 5;
	s = Reference<RegularSpectrum>(); // release the first object
	const RegularSpectrum& rc = static_cast<const RegularSpectrum&>(*c);
	ASSERT_EQ(rc.values.size(), 2u);
	EXPECT_EQ(rc.values[0], 1);
}

TEST(TabulatedSpectralDataTest, RowsOnTheirOwnLinesWithoutIndentation)
{
	Reference<TabulatedSpectralData> t = new TabulatedSpectralData();
	t->start_wavelength = 4e-7;
	t->end_wavelength = 7e-7;
	t->num_rows = 2;
	t->num_columns = 3;
	// Six values at 3 columns make two full rows, broken after the 3 and the 6.
	t->values = Vector<double>{ 1, 2, 3, 4, 5, 6 };
	BufferOStream s;
	// Depth 3 indents the tags only; the expected rows have no tabs.
	t->writeXML(s, 3);
	EXPECT_EQ(s.getString(),
		"\t\t\t<start_wavelength>4e-7</start_wavelength>\n"
		"\t\t\t<end_wavelength>7e-7</end_wavelength>\n"
		"\t\t\t<num_rows>2</num_rows>\n"
		"\t\t\t<num_columns>3</num_columns>\n"
		"\t\t\t<values>\n"
		"1 2 3\n"
		"4 5 6\n"
		"\t\t\t</values>\n");
}

TEST(TabulatedSpectralDataTest, IncompleteRowAndUnusableColumnCount)
{
	TabulatedSpectralData t;
	t.num_rows = 2;
	t.num_columns = 2;
	// One value short of two full rows: the newline comes after the 2, and the 3 gets a space,
	// with the closing tag's tab right behind it.
	t.values = Vector<double>{ 1, 2, 3 };
	BufferOStream s;
	t.writeXML(s, 1);
	EXPECT_NE(s.getString().find("\t<values>\n1 2\n3 \t</values>\n"), std::string::npos) << s.getString();

	// A zero column count must not divide by zero; no row ever ends.
	t.num_columns = 0;
	// A new stream, so the search below cannot match text from the first writing.
	BufferOStream z;
	t.writeXML(z, 0);
	EXPECT_NE(z.getString().find("<values>\n1 2 3 </values>\n"), std::string::npos) << z.getString();
}

} // namespace
