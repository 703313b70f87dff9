/*
 * Checks the exact XML text and the hashes of media, and of the phase functions and volume
 * parameters they hold. The XML tests write an object into a memory buffer through the helpers and
 * compare the whole string, so a change in element order, indentation or number format makes them
 * fail. The hash tests first pin the bytes a bare phase function feeds, then check that equal
 * descriptions hash equally, and last that pairs built to resemble each other do not.
 */
#include "sdk/Medium.h"

#include "sdk/OStream.h"
#include "sdk/XMLWriteUtils.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <string>

using namespace Veltra;

namespace
{

// Each call uses a new context and a new buffer, so the result does not depend on what was written
// before.
std::string written(const Medium& m, uint32_t depth)
{
	XMLWriteContext context;
	BufferOStream s;
	m.writeXML(s, depth, context);
	return s.getString();
}

std::string written(const PhaseFunction& p, uint32_t depth)
{
	BufferOStream s;
	p.writeXML(s, depth);
	return s.getString();
}

// Hashes just what the phase function feeds by itself, without the presence flag and kind that
// Medium::getHash puts before it. The seed is 0, as in the one-shot XXH64 calls it is compared
// with.
uint64_t phaseHash(const PhaseFunction& p)
{
	XXH64_state_t* state = XXH64_createState();
	XXH64_reset(state, 0);
	p.appendToHash(state);
	const uint64_t h = XXH64_digest(state);
	XXH64_freeState(state);
	return h;
}

TEST(MediumTest, DefaultBasicMedium)
{
	BasicMedium m;
	EXPECT_EQ(m.getType(), 0);
	EXPECT_EQ(m.precedence, 10);
	EXPECT_FALSE(m.fast_sss);
	// Written at depth 1, so even the outer tag is indented by one tab. The null subsurface pair,
	// the null ior table and the empty private data must leave no trace.
	EXPECT_EQ(written(m, 1),
		"\t<basic>\n"
		"\t\t<ior>1.5</ior>\n"
		"\t\t<cauchy_b_coeff>0</cauchy_b_coeff>\n"
		"\t\t<max_extinction_coeff>1</max_extinction_coeff>\n"
		"\t\t<fast_sss>false</fast_sss>\n"
		"\t\t<absorption_coefficient>\n"
		"\t\t\t<constant>\n\t\t\t\t<uniform>\n\t\t\t\t\t<value>0</value>\n\t\t\t\t</uniform>\n\t\t\t</constant>\n"
		"\t\t</absorption_coefficient>\n"
		"\t</basic>\n");
}

TEST(MediumTest, BasicMediumWithEveryOptionalPart)
{
	BasicMedium m;
	m.fast_sss = true;
	m.absorption_coefficient = new VoxelVolumeParam("vox/data.bin", true);
	m.subsurface_scattering = new SubsurfaceScattering(
		new ConstantVolumeParam(new RGBSpectrum(1, 2, 3, 1)),
		new HenyeyGreensteinPhaseFunction(new UniformSpectrum(0.3)));
	// Two values over the range 4e-7 to 7e-7; the expected text has a num_values of 2 and a blank
	// after each value, the last one included.
	m.ior_table = new RegularSpectrum(4e-7, 7e-7, Vector<double>{ 1.5, 1.4 });
	// The outer blanks and the double blank inside show that the text is written unchanged.
	m.private_data = " secret  data ";
	EXPECT_EQ(written(m, 0),
		"<basic>\n"
		"\t<ior>1.5</ior>\n"
		"\t<cauchy_b_coeff>0</cauchy_b_coeff>\n"
		"\t<max_extinction_coeff>1</max_extinction_coeff>\n"
		"\t<fast_sss>true</fast_sss>\n"
		"\t<absorption_coefficient>\n"
		"\t\t<voxel>\n\t\t\t<voxeldata_path>vox/data.bin</voxeldata_path>\n\t\t\t<wavelength_dependent>true</wavelength_dependent>\n\t\t</voxel>\n"
		"\t</absorption_coefficient>\n"
		"\t<subsurface_scattering>\n"
		"\t\t<scattering_coefficient>\n"
		"\t\t\t<constant>\n\t\t\t\t<rgb>\n\t\t\t\t\t<rgb>1 2 3</rgb>\n\t\t\t\t\t<gamma>1</gamma>\n\t\t\t\t</rgb>\n\t\t\t</constant>\n"
		"\t\t</scattering_coefficient>\n"
		"\t\t<phase_function>\n"
		"\t\t\t<henyey_greenstein>\n\t\t\t\t<g_spectrum>\n\t\t\t\t\t<uniform>\n\t\t\t\t\t\t<value>0.3</value>\n\t\t\t\t\t</uniform>\n\t\t\t\t</g_spectrum>\n\t\t\t</henyey_greenstein>\n"
		"\t\t</phase_function>\n"
		"\t</subsurface_scattering>\n"
		"\t<ior_table>\n"
		"\t\t<regular_tabulated>\n\t\t\t<start_wavelength>4e-7</start_wavelength>\n\t\t\t<end_wavelength>7e-7</end_wavelength>\n"
		"\t\t\t<num_values>2</num_values>\n\t\t\t<values>1.5 1.4 </values>\n\t\t</regular_tabulated>\n"
		"\t</ior_table>\n"
		"\t<private_data><![CDATA[ secret  data ]]></private_data>\n"
		"</basic>\n");
}

TEST(MediumTest, SubsurfacePairWithOnlyAPhaseFunction)
{
	BasicMedium m;
	// The constructor sets a zero absorption, so it has to be cleared for the element to
	// disappear.
	m.absorption_coefficient = VolumeParamRef();
	m.subsurface_scattering = new SubsurfaceScattering(VolumeParamRef(), new UniformPhaseFunction());
	const std::string xml = written(m, 0);
	EXPECT_NE(xml.find("\t<subsurface_scattering>\n\t\t<phase_function>\n\t\t\t<uniform>\n\t\t\t</uniform>\n\t\t</phase_function>\n\t</subsurface_scattering>\n"), std::string::npos) << xml;
	EXPECT_EQ(xml.find("absorption_coefficient"), std::string::npos);
}

// The expected text has a shader element inside the parameter's own shader element, with the flag
// following as its sibling.
TEST(MediumTest, ShaderVolumeParameterWritesItsFlagAfterTheContent)
{
	ShaderInfoRef sh = new ShaderInfo();
	sh->shader = "s";
	ShaderVolumeParam p(sh, false);
	XMLWriteContext context;
	BufferOStream s;
	p.writeXML(s, 1, context);
	EXPECT_EQ(s.getString(), "\t<shader>\n\t\t<shader><![CDATA[s]]></shader>\n\t\t<wavelength_dependent>false</wavelength_dependent>\n\t</shader>\n");
	EXPECT_EQ(p.getType(), 1);
}

TEST(MediumTest, SkinAndAtmosphere)
{
	// The large value is expected in the XML as -6400000, without an exponent, unlike the small
	// wavelengths of the test above.
	const double center[3] = { 0, 0, -6.4e6 };
	struct Case { MediumRef medium; int type; std::string xml; };
	const Case cases[] = {
		{ new Epidermis(0.1, 0.5), 2, "<epidermis>\n\t<melanin_fraction>0.1</melanin_fraction>\n\t<melanin_type_blend>0.5</melanin_type_blend>\n</epidermis>\n" },
		{ new Dermis(0.02), 1, "<dermis>\n\t<hemoglobin_fraction>0.02</hemoglobin_fraction>\n</dermis>\n" },
		{ new Atmosphere(center, 2.5), 3, "<atmosphere>\n\t<center>0 0 -6400000</center>\n\t<turbidity>2.5</turbidity>\n</atmosphere>\n" },
	};
	for(const Case& c : cases)
	{
		EXPECT_EQ(c.medium->getType(), c.type);
		EXPECT_EQ(c.medium->precedence, 10);
		EXPECT_EQ(written(*c.medium, 0), c.xml);
	}
}

TEST(PhaseFunctionTest, KindsWriteAndHashDistinctly)
{
	UniformPhaseFunction u;
	MieCumulusPhaseFunction mie;
	// Braces are needed: with parentheses, this line would declare a function instead of an
	// object.
	HenyeyGreensteinPhaseFunction hg_bare{ SpectrumRef() };
	EXPECT_EQ(u.getType(), 0);
	EXPECT_EQ(hg_bare.getType(), 1);
	EXPECT_EQ(mie.getType(), 2);
	EXPECT_EQ(written(u, 1), "\t<uniform>\n\t</uniform>\n");
	EXPECT_EQ(written(mie, 0), "<mie_cumulus>\n</mie_cumulus>\n");
	EXPECT_EQ(written(hg_bare, 0), "<henyey_greenstein>\n</henyey_greenstein>\n");

	// The expected inputs are eight-byte integers, and they are not the type numbers: the uniform
	// function has type 0 but feeds 1.
	const uint64_t one = 1, two = 2;
	EXPECT_EQ(phaseHash(u), XXH64(&one, 8, 0));
	EXPECT_EQ(phaseHash(mie), XXH64(&two, 8, 0));
	// Without a g spectrum nothing is fed, so the result is the hash of empty input.
	// Medium::getHash therefore has to add the kind and the presence of the spectrum itself.
	EXPECT_EQ(phaseHash(hg_bare), XXH64(nullptr, 0, 0));
}

TEST(MediumHashTest, EqualDescriptionsShareAHash)
{
	BasicMedium a, b;
	a.name = b.name = "glass";
	EXPECT_EQ(a.getHash(), b.getHash());
	// Both sides get separately allocated parts, so the hashes can match only if content is hashed
	// and not addresses.
	a.subsurface_scattering = new SubsurfaceScattering(new ConstantVolumeParam(new UniformSpectrum(1)), new UniformPhaseFunction());
	b.subsurface_scattering = new SubsurfaceScattering(new ConstantVolumeParam(new UniformSpectrum(1)), new UniformPhaseFunction());
	EXPECT_EQ(a.getHash(), b.getHash());
}

// Pairs of media that differ but would feed the same bytes without the kind, presence and
// length information.
TEST(MediumHashTest, DifferentMediaNeverShareAHash)
{
	// Both media of a pair usually get the same name, so that only the part under test can make
	// the hashes differ.
	const auto basic = [](const char* name) { Reference<BasicMedium> m = new BasicMedium(); m->name = name; return m; };

	std::vector<std::pair<MediumRef, MediumRef>> pairs;

	// Only the name differs.
	pairs.push_back({ basic("a"), basic("b") });

	// Absorption spectrum given as the ior table instead.
	{
		Reference<BasicMedium> x = basic("m");
		Reference<BasicMedium> y = basic("m");
		// Both sides hold one uniform spectrum of 1.5, and the presence flags show which slot it
		// is in: x feeds true for absorption and false for the table, y the reverse.
		x->absorption_coefficient = new ConstantVolumeParam(new UniformSpectrum(1.5));
		y->absorption_coefficient = VolumeParamRef();
		y->ior_table = new UniformSpectrum(1.5);
		pairs.push_back({ x, y });
	}
	// Henyey-Greenstein without a g spectrum against no phase function at all.
	{
		Reference<BasicMedium> x = basic("m");
		Reference<BasicMedium> y = basic("m");
		// Both sides have a subsurface pair with no scattering coefficient. For the phase function
		// x feeds true, its type 1 and a false for the missing spectrum, while y feeds a single
		// false.
		x->subsurface_scattering = new SubsurfaceScattering(VolumeParamRef(), new HenyeyGreensteinPhaseFunction(SpectrumRef()));
		y->subsurface_scattering = new SubsurfaceScattering();
		pairs.push_back({ x, y });
	}
	// Two spectrum kinds holding the same numbers.
	{
		Reference<BasicMedium> x = basic("m");
		Reference<BasicMedium> y = basic("m");
		x->absorption_coefficient = new ConstantVolumeParam(new BlackBodySpectrum(1, 2));
		y->absorption_coefficient = new ConstantVolumeParam(new RGBSpectrum(1, 2, 0, 0));
		pairs.push_back({ x, y });
	}
	// The name's last byte moved into the private data.
	{
		Reference<BasicMedium> x = basic("ab");
		Reference<BasicMedium> y = basic("a");
		// The name and private data are "ab" and "" in x but "a" and "b" in y, so the joined text
		// is the same and the lengths differ.
		y->private_data = "b";
		pairs.push_back({ x, y });
	}
	// Different kinds whose numbers start the same way.
	{
		const double center[3] = { 0.1, 0.5, 0 };
		// Both start with 0.1 and 0.5, but the kinds hashed before them are 2 and 3.
		pairs.push_back({ new Epidermis(0.1, 0.5), new Atmosphere(center, 0) });
		Reference<Dermis> d = new Dermis(0.1);
		pairs.push_back({ d, new Epidermis(0.1, 0) });
	}

	// The index in the message counts the pairs in the order they were added, from 0 for the names
	// to 6 for Dermis against Epidermis.
	for(size_t i = 0; i < pairs.size(); ++i)
		EXPECT_NE(pairs[i].first->getHash(), pairs[i].second->getHash()) << "pair " << i;
}

} // namespace
