// The complex-IOR files written at build time: the plug-in's file list names them, and the
// free-electron metals load through the renderer's reader with n and k finite and positive over
// the visible range, matching the model they come from.

#include "exporters/max/source/plugin/VM_Plugin_Instance.h"

#include "render/spectral/ComplexIOR.h"
#include "core/FileUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <complex>

using namespace VeltraMax;

namespace
{

const std::string nk_dir = std::string(VELTRA_BIN_DIR) + "/nkdata";

} // namespace

TEST(NkData, GeneratedFilesLoadWithPositiveFiniteValues)
{
	VM_NameList names;
	VM_Plugin_Instance::listFiles(MaxSDK::MSTR(nk_dir), "nk", "", names);
	std::vector<std::string> listed;
	for(const MaxSDK::MSTR& name : names.names)
		listed.push_back(name.str());
	// The generator's files (its list in contents.txt), the free-electron metals among them.
	std::vector<std::string> generated;
	std::istringstream contents(FileUtils::readTextFile(nk_dir + "/contents.txt"));
	for(std::string line; std::getline(contents, line);)
		generated.push_back(line.substr(0, line.find('\t') - 3));
	std::sort(generated.begin(), generated.end());
	EXPECT_EQ(listed, generated);

	for(const std::string name : { "aluminium", "copper", "gold", "silver" })
	{
		EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << name;
		SCOPED_TRACE(name);
		std::unique_ptr<NKData> data = ComplexIOR::loadNKDataFile(nk_dir + "/" + name + ".nk");
		ASSERT_NE(data, nullptr);
		for(float wavelength = 390.f; wavelength <= 700.f; wavelength += 5.f)
		{
			const float n = data->n.value(wavelength), k = data->k.value(wavelength);
			EXPECT_TRUE(std::isfinite(n) && n > 0.f) << wavelength << " n " << n;
			EXPECT_TRUE(std::isfinite(k) && k > 0.f) << wavelength << " k " << k;
			EXPECT_GT(k, n) << wavelength; // below the plasma energy: a metal
		}
	}
	// Gold at 2 eV (619.9 nm): sqrt(1 - 9.03^2 / (4 + 0.054 i)), from the model's parameters.
	std::unique_ptr<NKData> gold = ComplexIOR::loadNKDataFile(nk_dir + "/gold.nk");
	const std::complex<double> expected = std::sqrt(1.0 - 9.03 * 9.03 / std::complex<double>(4.0, 0.054));
	EXPECT_NEAR(gold->n.value(619.92f), expected.real(), 0.1 * expected.real());
	EXPECT_NEAR(gold->k.value(619.92f), expected.imag(), 0.02 * expected.imag());
}
