#include "render/spectral/ComplexIOR.h"

#include "render/spectral/SharedDataCache.h"
#include "render/spectral/TextureServer.h"
#include "core/FileUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>
#include <iomanip>

using TestUtils::messageOf;

namespace
{

// An nk file of rows n(E), k(E) at E = start + (end - start) m / N, with the separators given.
std::string nkFile(double start, double end, int N, const std::function<double(double)>& n, const std::function<double(double)>& k,
	const std::string& sep = "\n")
{
	std::ostringstream s;
	s << std::setprecision(9) << "1" << sep << start << sep << end << sep << N << sep;
	for(int m = 0; m <= N; ++m)
	{
		const double E = start + (end - start) * m / N;
		s << n(E) << "\t" << k(E) << sep;
	}
	return s.str();
}

// The file's value at energy E: linear between rows, the last row beyond the last, the first
// two rows extended before the first.
double fileValueAt(double start, double end, int N, const std::function<double(double)>& f, double E)
{
	const double step = (end - start) / N;
	const double x = (E - start) / step;
	auto row = [&](int m) { return (double)(float)f(start + step * m); };
	if(x <= 0)
		return row(0) + x * (row(1) - row(0));
	if(x >= N)
		return row(N);
	const int i = (int)x;
	return row(i) + (x - i) * (row(i + 1) - row(i));
}

double sampleWavelength(int i) { return (float)(390.0 + 4.84375 * i); }
double sampleEnergy(int i) { return 1239.9967f / (float)sampleWavelength(i); }

} // namespace


TEST(ComplexIOR, ConductorTablesFollowTheFileInPhotonEnergy)
{
	// A Drude-like conductor: smooth curves, so that the row interpolation matters.
	auto n = [](double E) { return 0.15 + 0.4 / (E * E); };
	auto k = [](double E) { return 3.5 / E + 0.2 * E; };

	struct Case { double start, end; int N; std::string sep; };
	const Case cases[] = {
		{ 1.5, 3.5, 40, "\n" },      // covers 390-700 nm
		{ 3.5, 1.5, 40, "\r\n" },    // rows from high to low energy
		{ 2.0, 2.8, 8, " \t " },     // covers less: extended before the first row, held after the last
		{ 2.8, 2.0, 8, "\n\n" },
	};
	TestUtils::TempDir dir;
	for(const Case& c : cases)
	{
		const std::string path = dir.file("metal.nk");
		FileUtils::writeEntireFile(path, nkFile(c.start, c.end, c.N, n, k, c.sep) + "trailing text is ignored");
		ComplexIOR cache(dir.path());
		const NKData* data = cache.getNKData("metal.nk");
		ASSERT_NE(data, nullptr);
		for(int i = 0; i <= 64; ++i)
		{
			const double E = sampleEnergy(i);
			const double en = fileValueAt(c.start, c.end, c.N, n, E);
			const double ek = fileValueAt(c.start, c.end, c.N, k, E);
			EXPECT_NEAR(data->n.value((float)sampleWavelength(i)), en, 2e-5 * std::fabs(en) + 1e-6) << c.start << " " << c.end << " i " << i;
			EXPECT_NEAR(data->k.value((float)sampleWavelength(i)), ek, 2e-5 * std::fabs(ek) + 1e-6) << c.start << " " << c.end << " i " << i;
		}
	}
}

TEST(ComplexIOR, OneEntryPerFileAndSingleRowFiles)
{
	TestUtils::TempDir dir;
	std::filesystem::create_directories(dir.file("nk/sub"));
	FileUtils::writeEntireFile(dir.file("nk/gold.nk"), nkFile(1.0, 4.0, 3, [](double E) { return E; }, [](double E) { return 2 * E; }));
	// N = 0: the single row holds at every wavelength.
	FileUtils::writeEntireFile(dir.file("nk/flat.nk"), "1 2.0 2.0 0\n0.5f 4.25F\n");

	ComplexIOR cache(dir.path());
	const NKData* a = cache.getNKData("nk/gold.nk");
	EXPECT_EQ(cache.getNKData("nk/sub/../gold.nk"), a);
	EXPECT_EQ(cache.getNKData(dir.file("nk/gold.nk")), a);
	EXPECT_EQ(cache.getNKData("nk\\gold.nk"), a);
	EXPECT_EQ(cache.nk_cache.size(), 1u);

	const NKData* flat = cache.getNKData("nk/flat.nk");
	for(float l = 380.f; l <= 720.f; l += 10.f)
	{
		EXPECT_EQ(flat->n.value(l), 0.5f);
		EXPECT_EQ(flat->k.value(l), 4.25f);
	}
	EXPECT_EQ(cache.nk_cache.size(), 2u);
}

TEST(ComplexIOR, MalformedFilesFailAndCacheNothing)
{
	TestUtils::TempDir dir;
	struct Case { const char* text; const char* message; };
	const Case cases[] = {
		{ "2 1.0 4.0 1 1 1 1 1", "Only spectral units of eV supported right now." },
		{ "eV 1.0 4.0 1 1 1 1 1", "parse failed." },
		{ "", "parse failed." },
		{ "99999999999 1.0 4.0 1 1 1 1 1", "parse failed." },  // unit code overflows
		{ "1 1.0 x 1 1 1 1 1", "parse failed." },
		{ "1 1.0 4.0 2 1 1 1 1", "parse failed." },            // a row missing
		{ "1 1.0 4.0 1 1 1 1", "parse failed." },              // half a row
		{ "1 1.0 4.0 -1 1 1", "parse failed." },               // negative interval count
		{ "1 1.0 4.0 2000000000 1 1", "parse failed." },       // rows run out long before the count
		{ "1 2.0 2.0 2 1 1 1 1 1 1", "parse failed." },        // equal energies: no spacing
		{ "1 1.0 4.0 1 1e39 1 1 1", "parse failed." },         // out of float range
	};
	ComplexIOR cache(dir.path());
	int i = 0;
	for(const Case& c : cases)
	{
		const std::string name = "bad" + std::to_string(i++) + ".nk";
		FileUtils::writeEntireFile(dir.file(name), std::string(c.text));
		EXPECT_EQ(messageOf<Veltra::Exception>([&] { cache.getNKData(name); }), c.message) << c.text;
	}
	EXPECT_EQ(messageOf<Veltra::Exception>([&] { cache.getNKData("missing.nk"); }),
		messageOf<FileUtils::FileUtilsExcep>([&] { FileUtils::getCanonicalOSPath(dir.file("missing.nk")); }));
	EXPECT_TRUE(cache.nk_cache.empty());
}

// A value out of all measure (a damaged file) once blackened the metal without a word; the
// message names the file, the value and its row.
TEST(ComplexIOR, ValuesOutOfRangeAreRefusedNamingFileAndValue)
{
	TestUtils::TempDir dir;
	struct Case { const char* text; const char* value; };
	const Case cases[] = {
		{ "1 1.0 4.0 2 0.2 3.1 0.3 3e38 0.4 3.5", "k = 3e38 (row 2)" },
		{ "1 1.0 4.0 1 -1 3 1 3", "n = -1 (row 1)" },
		{ "1 1.0 4.0 1 1 3 1 -0.5", "k = -0.5 (row 2)" },
	};
	ComplexIOR cache(dir.path());
	for(const Case& c : cases)
	{
		const std::string path = FileUtils::getCanonicalOSPath(dir.path()) + "/damaged.nk";
		FileUtils::writeEntireFile(path, std::string(c.text));
		cache.nk_cache.clear();
		EXPECT_EQ(messageOf<Veltra::Exception>([&] { cache.getNKData("damaged.nk"); }),
			"The complex-IOR table '" + path + "' holds " + c.value + "; n and k must lie between 0 and 10000.") << c.text;
	}
	// The largest values taken.
	FileUtils::writeEntireFile(dir.file("edge.nk"), std::string("1 1.0 4.0 1 0 10000 10000 0"));
	EXPECT_NE(cache.getNKData("edge.nk"), nullptr);
}

TEST(ComplexIOR, AllowedRootsRefuseOutsidePathsWithoutReading)
{
	TestUtils::TempDir dir;
	std::filesystem::create_directories(dir.file("data"));
	FileUtils::writeEntireFile(dir.file("data/ok.nk"), "1 1.0 4.0 1 1 2 3 4");
	// Malformed, so that a read would show as "parse failed.".
	FileUtils::writeEntireFile(dir.file("outside.nk"), "garbage");
	std::filesystem::create_symlink(dir.file("outside.nk"), dir.file("data/link.nk"));

	ComplexIOR cache(dir.file("data"));
	cache.setAllowedRoots(AllowedPathRoots({ dir.file("data") }));
	EXPECT_NE(cache.getNKData("ok.nk"), nullptr);
	const std::string refused = "Refusing to read '" + FileUtils::getCanonicalOSPath(dir.file("outside.nk")) + "': it lies outside the allowed directories.";
	for(const std::string& path : { std::string("../outside.nk"), dir.file("outside.nk"), std::string("link.nk") })
		EXPECT_EQ(messageOf<Veltra::Exception>([&] { cache.getNKData(path); }), refused) << path;
	EXPECT_EQ(cache.nk_cache.size(), 1u);

	cache.setAllowedRoots(AllowedPathRoots());
	EXPECT_EQ(messageOf<Veltra::Exception>([&] { cache.getNKData("link.nk"); }), "parse failed.");
}

TEST(SharedDataCache, OwnsServerAndNKCacheForItsDataDirectory)
{
	TestUtils::TempDir dir;
	FileUtils::writeEntireFile(dir.file("x.nk"), "1 1.0 4.0 1 1 2 3 4");
	FileUtils::writeEntireFile(dir.file("outside.nk"), "1 1.0 4.0 1 1 2 3 4");
	std::filesystem::create_directories(dir.file("data"));
	std::filesystem::rename(dir.file("x.nk"), dir.file("data/x.nk"));

	Reference<SharedDataCache> cache = new SharedDataCache(dir.file("data"));
	EXPECT_EQ(cache->complex_ior->data_dir, dir.file("data"));
	EXPECT_NE(cache->complex_ior->getNKData("x.nk"), nullptr);
	// Canonical keys: a spelling with backslashes is the same file.
	std::string back = dir.file("data/x.nk");
	std::replace(back.begin(), back.end(), '/', '\\');
	EXPECT_EQ(cache->texture_server->keyForPath(back), FileUtils::getCanonicalOSPath(dir.file("data/x.nk")));

	cache->ies_profiles["a"] = std::make_shared<std::string>("profile");
	cache->setAllowedRoots(AllowedPathRoots({ dir.file("data") }));
	EXPECT_FALSE(cache->texture_server->mayReadPath(dir.file("outside.nk")));
	EXPECT_NE(messageOf<Veltra::Exception>([&] { cache->complex_ior->getNKData("../outside.nk"); }).find("Refusing to read"), std::string::npos);
}
