// The complex-IOR files written at build time: the plug-in's file list names them, and the metals
// under their English names load through the renderer's reader with n and k finite and positive
// over the visible range, the same metal as under their chemical symbols.

#include "exporters/max/source/plugin/VM_Plugin_Instance.h"

#include "render/spectral/ComplexIOR.h"
#include "core/FileUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <utility>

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
	// The generator's files (its list in contents.txt), the English metal names among them.
	std::vector<std::string> generated;
	std::istringstream contents(FileUtils::readTextFile(nk_dir + "/contents.txt"));
	for(std::string line; std::getline(contents, line);)
		generated.push_back(line.substr(0, line.find('\t') - 3));
	std::sort(generated.begin(), generated.end());
	EXPECT_EQ(listed, generated);

	const std::pair<const char*, const char*> metals[] = { { "aluminium", "Al" }, { "copper", "Cu" }, { "gold", "Au" }, { "silver", "Ag" } };
	for(const auto& [name, symbol] : metals)
	{
		EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << name;
		SCOPED_TRACE(name);
		std::unique_ptr<NKData> data = ComplexIOR::loadNKDataFile(nk_dir + "/" + name + ".nk");
		std::unique_ptr<NKData> same = ComplexIOR::loadNKDataFile(nk_dir + "/" + symbol + ".nk");
		ASSERT_NE(data, nullptr);
		for(float wavelength = 390.f; wavelength <= 700.f; wavelength += 5.f)
		{
			const float n = data->n.value(wavelength), k = data->k.value(wavelength);
			EXPECT_TRUE(std::isfinite(n) && n > 0.f) << wavelength << " n " << n;
			EXPECT_TRUE(std::isfinite(k) && k > 0.f) << wavelength << " k " << k;
			EXPECT_EQ(n, same->n.value(wavelength)) << wavelength;
			EXPECT_EQ(k, same->k.value(wavelength)) << wavelength;
		}
	}
}
