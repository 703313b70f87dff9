// The complex-IOR files generated at build time (render/spectral/tools/make_nk_data): each loads
// through the renderer's reader; a dielectric's n follows its published dispersion formula; gold
// and copper have their colour (normal-incidence reflectance against measured values).

#include "render/spectral/ComplexIOR.h"

#include "core/FileUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace
{

const std::string nk_dir = VELTRA_NK_DIR;

std::unique_ptr<NKData> load(const std::string& name)
{
	return ComplexIOR::loadNKDataFile(nk_dir + "/" + name);
}

// Fresnel reflectance at normal incidence of a medium n + ik seen from vacuum.
double normalReflectance(double n, double k)
{
	return ((n - 1) * (n - 1) + k * k) / ((n + 1) * (n + 1) + k * k);
}

double sellmeier(const std::vector<double>& B, const std::vector<double>& C, double nm)
{
	const double l2 = (nm / 1000.0) * (nm / 1000.0);
	double n2 = 1.0;
	for(size_t i = 0; i < B.size(); ++i)
		n2 += B[i] * l2 / (l2 - C[i]);
	return std::sqrt(n2);
}

} // namespace


TEST(NkDataFiles, EveryListedFileLoadsWithFiniteValues)
{
	std::istringstream contents(FileUtils::readTextFile(nk_dir + "/contents.txt"));
	std::string line;
	std::vector<std::string> names;
	while(std::getline(contents, line))
		names.push_back(line.substr(0, line.find('\t')));
	EXPECT_GE(names.size(), 20u);
	for(const std::string& name : names)
	{
		SCOPED_TRACE(name);
		std::unique_ptr<NKData> data;
		ASSERT_NO_THROW(data = load(name));
		for(float wavelength = 390.f; wavelength <= 700.f; wavelength += 10.f)
		{
			const float n = data->n.value(wavelength), k = data->k.value(wavelength);
			EXPECT_TRUE(std::isfinite(n) && n > 0.f) << wavelength;
			EXPECT_TRUE(std::isfinite(k) && k >= 0.f) << wavelength;
		}
	}
}


// n(lambda) of glasses and crystals against their Sellmeier formulas (coefficients as published),
// k zero where they are transparent.
TEST(NkDataFiles, DielectricsFollowTheirDispersionFormulas)
{
	struct Case
	{
		const char* file;
		std::vector<double> B, C;
		double n_d; // catalogue index at the sodium d line, 589.3 nm
	};
	const Case cases[] = {
		{ "Bk7.nk", { 1.03961212, 0.231792344, 1.01046945 }, { 0.00600069867, 0.0200179144, 103.560653 }, 1.5168 },
		{ "Sf11.nk", { 1.73759695, 0.313747346, 1.89878101 }, { 0.013188707, 0.0623068142, 155.23629 }, 1.7847 },
		{ "Sio2.nk", { 0.6961663, 0.4079426, 0.8974794 }, { 0.0684043 * 0.0684043, 0.1162414 * 0.1162414, 9.896161 * 9.896161 }, 1.4584 },
		{ "Diam.nk", { 0.3306, 4.3356 }, { 0.1750 * 0.1750, 0.1060 * 0.1060 }, 2.417 },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.file);
		const std::unique_ptr<NKData> data = load(c.file);
		for(float nm : { 400.f, 486.1f, 589.3f, 656.3f, 700.f })
		{
			EXPECT_NEAR(data->n.value(nm), sellmeier(c.B, c.C, nm), 2e-4) << nm;
			EXPECT_EQ(data->k.value(nm), 0.f) << nm;
		}
		EXPECT_NEAR(data->n.value(589.3f), c.n_d, 1e-3);
		EXPECT_GT(data->n.value(400.f), data->n.value(700.f)); // normal dispersion
	}
	// Water at 20 C: 1.3330 at the d line (Daimon and Masumura).
	EXPECT_NEAR(load("H2o.nk")->n.value(589.3f), 1.3330, 5e-4);
}


// Gold and copper reflect red far more than blue, under every file name they have. Gold's
// normal-incidence reflectance from its files at three wavelengths against the Fresnel value of
// Johnson and Christy's measured n and k (Phys. Rev. B 6, 4370): the fit follows the measurement
// to a few per cent, where a free-electron model reflects 97 % or more at all three.
TEST(NkDataFiles, GoldAndCopperHaveTheirColour)
{
	struct Measured
	{
		float nm;
		double n, k;
	};
	const Measured johnson_christy[] = { { 450.9f, 1.38, 1.914 }, { 548.6f, 0.43, 2.455 }, { 659.5f, 0.14, 3.697 } };
	const auto reflectance = [](const NKData& d, float nm) { return normalReflectance(d.n.value(nm), d.k.value(nm)); };
	for(const char* name : { "Au.nk", "gold.nk" })
	{
		SCOPED_TRACE(name);
		const std::unique_ptr<NKData> gold = load(name);
		for(const Measured& m : johnson_christy)
			EXPECT_NEAR(reflectance(*gold, m.nm), normalReflectance(m.n, m.k), 0.06) << m.nm;
		EXPECT_GT(reflectance(*gold, 650.f) - reflectance(*gold, 450.f), 0.4);
	}
	for(const char* name : { "Cu.nk", "copper.nk" })
		EXPECT_GT(reflectance(*load(name), 650.f) - reflectance(*load(name), 450.f), 0.3) << name;
	// Silver and aluminium stay white: within 6 % over the visible range.
	for(const char* white : { "Ag.nk", "Al.nk", "silver.nk", "aluminium.nk" })
	{
		const std::unique_ptr<NKData> d = load(white);
		EXPECT_NEAR(reflectance(*d, 450.f), reflectance(*d, 650.f), 0.06) << white;
	}
}
