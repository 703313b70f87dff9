/*
 * Runs the host helpers against an in-memory fake host and compares the results with tables,
 * hand-computed values or known images. The fake host keeps its preferences, texture-search
 * answers and search log in one global state, which both fixtures reset before each test. The
 * first fixture covers settings, units, hierarchy, matrices and path lookup. The second also
 * writes a random image to a temporary directory, so that texture search and baking work on a real
 * file, and it checks generated UVs too.
 */
#include "exporters/cveltra/source/HostHelpers.h"

#include "core/FileUtils.h"
#include "core/PCG32.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using fakehost::Matrix;
using fakehost::Vector;

namespace
{

// The reset in SetUp matters because tests here change the global world preferences and make
// texture searches fail; without it those changes would reach later tests.
class HostHelpersTest : public testing::Test
{
protected:
	void SetUp() override { fakehost::state().reset(); }

	// A document whose active render data holds the effects of those types, in order.
	static void addEffects(fakehost::Document& doc, const std::vector<int32_t>& types)
	{
		// Two sets of render data with the second one active, so a lookup that always took the
		// first set would be noticed.
		doc.renderData.resize(2);
		doc.activeRenderData = 1;
		for(int32_t t : types)
		{
			fakehost::VideoPost vp;
			vp.type = t;
			// Stores each effect's position under id 1, which lets a test tell effects of equal
			// type apart: for three types they hold 0, 1 and 2.
			vp.data.set(1, (int64_t)doc.renderData[1].videoPosts.size());
			doc.renderData[1].videoPosts.push_back(vp);
		}
	}
};

TEST_F(HostHelpersTest, RenderSettingsContainer)
{
	EXPECT_EQ(getRenderSettingsContainer(nullptr), nullptr);
	fakehost::Document none;
	EXPECT_EQ(getRenderSettingsContainer(&none), nullptr); // no render data

	fakehost::Document doc;
	addEffects(doc, { 300001, RENDER_SETTINGS_EFFECT_TYPE, RENDER_SETTINGS_EFFECT_TYPE });
	doc.renderData[0].videoPosts.push_back(fakehost::VideoPost{ RENDER_SETTINGS_EFFECT_TYPE, 0, {} }); // not the active data
	fakehost::Container* c = getRenderSettingsContainer(&doc);
	ASSERT_NE(c, nullptr);
	EXPECT_EQ(c->getInt(1), 1); // the first of its type
	// Comparing addresses shows that the result points into the document and is not a copy.
	EXPECT_EQ(findRenderSettingsEffect(&doc), &doc.renderData[1].videoPosts[1]);

	// Switched off: no settings, not the second effect's.
	doc.renderData[1].videoPosts[1].bits = fakehost::BIT_VIDEOPOST_DISABLED | 1;
	EXPECT_EQ(getRenderSettingsContainer(&doc), nullptr);
	// Other bits alone must not switch the effect off, so the disabled bit has to be tested by
	// mask and not by comparing the whole value.
	doc.renderData[1].videoPosts[1].bits = 1 | 8;
	EXPECT_NE(getRenderSettingsContainer(&doc), nullptr);

	fakehost::Container rs;
	// Written under 10007 + 100 = 10107, which is where layer 2 is read; layer 0 has no entry and
	// gives an empty name.
	rs.set(RS_LIGHT_LAYER_NAME + 50 * 2, std::string("Third"));
	EXPECT_EQ(getLayerName(rs, 2), "Third");
	EXPECT_EQ(getLayerName(rs, 0), "");
}

TEST_F(HostHelpersTest, SceneScale)
{
	// An empty optional leaves the value out of the container, so the row with neither value
	// exercises the default unit (0.01). The row with unit 1392 and scale 2.5 expects 1: the
	// custom scale counts only for unit 1391.
	const struct
	{
		std::optional<int64_t> unit;
		std::optional<double> custom;
		double expected;
	} with_settings[] = {
		{ 1387, {}, 1000 }, { 1388, {}, 1 }, { 1389, {}, 0.01 }, { 1390, {}, 0.001 }, { {}, {}, 0.01 }, { 1391, 2.5, 2.5 },
		{ 1391, {}, 1 }, { 1391, 0.0, 1 }, { 1391, -3.0, 1 }, { 1392, 2.5, 1 }, { 0, {}, 1 },
	};
	for(const auto& c : with_settings)
	{
		fakehost::Container rs;
		if(c.unit)
			rs.set(RS_SCENE_UNIT, *c.unit);
		if(c.custom)
			rs.set(RS_CUSTOM_SCALE, *c.custom);
		EXPECT_EQ(getSceneScale(&rs), c.expected) << c.unit.value_or(-1) << " " << c.custom.value_or(-1);
	}
	const struct
	{
		std::optional<int64_t> base_unit;
		double expected;
	} without[] = { { 1, 1000 }, { 2, 1 }, { 3, 0.01 }, { 4, 0.001 }, { 5, 1 }, { 6, 1 }, { 0, 1 }, { {}, 1 } };
	for(const auto& c : without)
	{
		// A fresh container for each row keeps the last row, which sets no unit, from seeing the
		// unit of the row before it.
		fakehost::state().world = fakehost::Container();
		if(c.base_unit)
			fakehost::state().world.set(WORLD_BASE_UNIT, *c.base_unit);
		EXPECT_EQ(getSceneScale(nullptr), c.expected) << c.base_unit.value_or(-1);
	}
}

TEST_F(HostHelpersTest, WhitePoints)
{
	// 1905 and 1917 lie just outside the range of presets and must fall to the default, as do the
	// more distant 2004 and 0. Exact comparison is fine because the expected values are the same
	// literals as in the function.
	const struct
	{
		int32_t preset;
		double x, y;
	} table[] = { { 1906, 0.34567, 0.3585 }, { 1907, 0.33242, 0.34743 }, { 1908, 0.31273, 0.32902 }, { 1909, 0.29902, 0.31485 },
		{ 1910, 0.44757, 0.40745 }, { 1911, 0.34842, 0.35161 }, { 1912, 0.31006, 0.31616 }, { 1913, 0.2848, 0.2932 },
		{ 1914, 0.37207, 0.37512 }, { 1915, 0.31285, 0.32918 }, { 1916, 0.38054, 0.37691 }, { 1905, 0.333333333333, 0.3333333333333 },
		{ 1917, 0.333333333333, 0.3333333333333 }, { 2004, 0.333333333333, 0.3333333333333 }, { 0, 0.333333333333, 0.3333333333333 } };
	for(const auto& c : table)
	{
		const std::pair<double, double> xy = getWhitePointChromaticity(c.preset);
		EXPECT_EQ(xy.first, c.x) << c.preset;
		EXPECT_EQ(xy.second, c.y) << c.preset;
	}
}

TEST_F(HostHelpersTest, Hierarchy)
{
	// Root a has children a1 and a2, with a1x below a1; root b has the child b1. The expected
	// order below puts a1x before a2, which a breadth-first walk would not.
	fakehost::Document doc;
	fakehost::BaseObject* a = doc.addObject(fakehost::makeObject(5100, "a"));
	fakehost::BaseObject* a1 = a->addChild(fakehost::makeObject(5100, "a1"));
	fakehost::BaseObject* a1x = a1->addChild(fakehost::makeObject(5100, "a1x"));
	fakehost::BaseObject* a2 = a->addChild(fakehost::makeObject(5100, "a2"));
	fakehost::BaseObject* b = doc.addObject(fakehost::makeObject(5100, "b"));
	fakehost::BaseObject* b1 = b->addChild(fakehost::makeObject(5100, "b1"));
	std::vector<fakehost::BaseObject*> all;
	collectHierarchy(doc.firstObject(), all);
	EXPECT_EQ(all, (std::vector<fakehost::BaseObject*>{ a, a1, a1x, a2, b, b1 }));
	std::vector<fakehost::BaseObject*> from_a2;
	collectHierarchy(a2, from_a2); // its siblings after it, not its parent's
	EXPECT_EQ(from_a2, (std::vector<fakehost::BaseObject*>{ a2 }));
	std::vector<fakehost::BaseObject*> none;
	collectHierarchy(nullptr, none);
	EXPECT_TRUE(none.empty());

	// Through parents and, from a cache's top object, to the generator that holds the cache.
	fakehost::BaseObject* cached = b1->setCache(fakehost::makeObject(5100, "cache"));
	// From here the climb goes to the cache's top object, which has no parent, then over the cache
	// link to b1 and on to b.
	fakehost::BaseObject* in_cache = cached->addChild(fakehost::makeObject(5100, "in cache"));
	EXPECT_TRUE(isSelfOrAncestor(a1x, a1x));
	EXPECT_TRUE(isSelfOrAncestor(a1x, a));
	EXPECT_FALSE(isSelfOrAncestor(a1x, a2));
	// The relation runs upwards only: a descendant is not an ancestor.
	EXPECT_FALSE(isSelfOrAncestor(a, a1));
	EXPECT_TRUE(isSelfOrAncestor(in_cache, b));
	EXPECT_TRUE(isSelfOrAncestor(in_cache, b1));
	EXPECT_FALSE(isSelfOrAncestor(in_cache, a));

	EXPECT_EQ(getLastTag(a), nullptr);
	a->addTag(5616, "first");
	fakehost::Tag* last = a->addTag(5671, "last");
	EXPECT_EQ(getLastTag(a), last);
	EXPECT_EQ(getLastTag(nullptr), nullptr);
}

// Applies the matrix to a point: the offset plus each axis weighted by the point's coordinate.
Vector times(const Matrix& m, const Vector& p)
{
	return { m.off.x + p.x * m.v1.x + p.y * m.v2.x + p.z * m.v3.x, m.off.y + p.x * m.v1.y + p.y * m.v2.y + p.z * m.v3.y,
		m.off.z + p.x * m.v1.z + p.y * m.v2.z + p.z * m.v3.z };
}

double dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector cross(const Vector& a, const Vector& b) { return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x }; }
// The triple product v1 . (v2 x v3), computed separately from the helper's own determinant so that
// the two can check each other.
double determinant(const Matrix& m) { return dot(m.v1, cross(m.v2, m.v3)); }

// R S applied to the unit points and the origin gives M's images of them.
void expectProduct(const Matrix& r, const Matrix& s, const Matrix& m, double tolerance)
{
	// An affine map is fixed by its images of the origin and the three unit points, so agreement
	// on these four means agreement everywhere, offset included.
	for(const Vector& p : { Vector{ 0, 0, 0 }, Vector{ 1, 0, 0 }, Vector{ 0, 1, 0 }, Vector{ 0, 0, 1 } })
	{
		const Vector rs = times(r, times(s, p)), mp = times(m, p);
		EXPECT_NEAR(rs.x, mp.x, tolerance);
		EXPECT_NEAR(rs.y, mp.y, tolerance);
		EXPECT_NEAR(rs.z, mp.z, tolerance);
	}
}

TEST_F(HostHelpersTest, DecomposeMatrix)
{
	// The fixed seed gives the same 400 matrices on each run, so a failure can be found again by
	// the index in the trace.
	PCG32 rng(1906);
	auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * rng.unitRandom(); };
	int mirrored = 0;
	for(int i = 0; i < 400; ++i)
	{
		Matrix m;
		m.off = { uniform(-10, 10), uniform(-10, 10), uniform(-10, 10) };
		m.v1 = { uniform(-2, 2), uniform(-2, 2), uniform(-2, 2) };
		m.v2 = { uniform(-2, 2), uniform(-2, 2), uniform(-2, 2) };
		m.v3 = { uniform(-2, 2), uniform(-2, 2), uniform(-2, 2) };
		if(i % 4 == 1)
			m.v3 = { -m.v3.x, -m.v3.y, -m.v3.z }; // mirrored half the time, by the random signs and this
		if(i % 4 == 2) // near singular: one axis nearly in the plane of the others
		{
			// eps lies between 1e-6 and 1e-2. v3 is v1 + v2 plus an error of that size, so the
			// determinant shrinks with eps and the iteration starts far from a rotation.
			const double eps = std::pow(10.0, -uniform(2, 6));
			m.v3 = { m.v1.x + m.v2.x + eps * uniform(-1, 1), m.v1.y + m.v2.y + eps * uniform(-1, 1), m.v1.z + m.v2.z + eps };
		}
		const double d = determinant(m);
		// Matrices under the threshold take the early return, where R is no rotation; they are
		// checked separately below.
		if(std::fabs(d) < 1e-11)
			continue;
		mirrored += d < 0;
		Matrix r, s;
		decomposeMatrix(m, r, s);
		SCOPED_TRACE(i);
		// 1e-9 is reachable although the iteration stops at a change of 2e-7: near the end each
		// step roughly squares the error, which leaves about 2e-14 after the last one.
		EXPECT_NEAR(determinant(r), 1.0, 1e-9);
		EXPECT_NEAR(dot(r.v1, r.v1), 1.0, 1e-9);
		EXPECT_NEAR(dot(r.v2, r.v2), 1.0, 1e-9);
		EXPECT_NEAR(dot(r.v3, r.v3), 1.0, 1e-9);
		EXPECT_NEAR(dot(r.v1, r.v2), 0.0, 1e-9);
		EXPECT_NEAR(dot(r.v1, r.v3), 0.0, 1e-9);
		EXPECT_NEAR(dot(r.v2, r.v3), 0.0, 1e-9);
		EXPECT_EQ(r.off, (Vector{ 0, 0, 0 }));
		expectProduct(r, s, m, 1e-9);
		EXPECT_EQ(determinant(s) < 0, d < 0); // the mirroring is in the stretch
	}
	// Makes sure the random set really held enough mirrored matrices for the sign check above to
	// mean something.
	EXPECT_GT(mirrored, 50);

	// Below 1e-11 (and for a matrix that is not a number) R is M itself and S stays.
	Matrix flat;
	// The other axes keep their identity values, so the determinant is 1e-12, just under the
	// limit.
	flat.v3 = { 0, 0, 1e-12 };
	flat.off = { 1, 2, 3 };
	Matrix not_a_number;
	not_a_number.v1.x = std::nan("");
	for(const Matrix& m : { flat, not_a_number })
	{
		Matrix r, s;
		// A marker value: it survives only if the call leaves s alone.
		s.off = { 7, 7, 7 };
		decomposeMatrix(m, r, s);
		// v3 is compared and not v1, because v1 holds the NaN in the second case and NaN never
		// equals itself.
		EXPECT_EQ(r.v3, m.v3);
		EXPECT_EQ(r.off, m.off);
		EXPECT_EQ(s.off, (Vector{ 7, 7, 7 }));
	}
}

TEST_F(HostHelpersTest, IdentityMatrix)
{
	EXPECT_TRUE(isIdentityMatrix(Matrix()));
	for(int component = 0; component < 12; ++component)
	{
		// One step inside and one outside the tolerance of 1e-7, applied to a single component at
		// a time, so a component left out of the comparison would show up.
		for(const double delta : { 0.9e-7, 1.1e-7 })
		{
			Matrix m;
			double* values[12] = { &m.off.x, &m.off.y, &m.off.z, &m.v1.x, &m.v1.y, &m.v1.z, &m.v2.x, &m.v2.y, &m.v2.z, &m.v3.x, &m.v3.y, &m.v3.z };
			*values[component] += delta;
			EXPECT_EQ(isIdentityMatrix(m), delta < 1e-7) << component;
		}
	}
}

// Drive-letter texts are kept without asking the host; the search's failure, empty and found
// answers as they are.
TEST_F(HostHelpersTest, ResolveTexturePath)
{
	fakehost::HostState& host = fakehost::state();
	host.textureSearchAnswers["wood.png"] = "/docs/tex/wood.png";
	EXPECT_EQ(resolveTexturePath("C:\\tex\\wood.png", "/docs", ""), "C:\\tex\\wood.png");
	EXPECT_EQ(resolveTexturePath("d:wood.png", "/docs", ""), "d:wood.png");
	// The fake host logs each search, so an empty log proves that the two drive paths returned
	// before asking it.
	EXPECT_TRUE(host.textureSearches.empty());

	EXPECT_EQ(resolveTexturePath("wood.png", "/docs", "/suggested"), "/docs/tex/wood.png");
	EXPECT_EQ(resolveTexturePath("\\\\server\\share\\x.png", "/docs", ""), "\\\\server\\share\\x.png"); // searched, nothing found
	// The log also fixes the argument order: path, document directory, suggested path.
	EXPECT_EQ(host.textureSearches, (std::vector<std::vector<std::string>>{ { "wood.png", "/docs", "/suggested" }, { "\\\\server\\share\\x.png", "/docs", "" } }));
	// The stored answer for wood.png remains, but a failing search must win over it and give an
	// empty string.
	host.textureSearchFails = true;
	EXPECT_EQ(resolveTexturePath("wood.png", "/docs", ""), "");
	// The third entry shows that the empty result came from a search that was really made.
	EXPECT_EQ(host.textureSearches.size(), 3u);
}

} // namespace

namespace
{

// The document's path is the temporary directory and the image lies in tex below it, so a bare
// file name can be resolved only through the texture search.
class ShaderBakeTest : public testing::Test
{
protected:
	void SetUp() override
	{
		fakehost::state().reset();
		doc.path = tmp.path();
		FileUtils::createDir(tmp.file("tex"));
		PCG32 rng(5833);
		// Unequal sides and random pixels make a swapped, flipped or shifted image differ from the
		// original.
		image.init(7, 5);
		for(uint8_t& p : image.pixels)
			p = (uint8_t)(rng.unitRandom() * 256);
		ASSERT_TRUE(fakehost::saveBitmap(tmp.file("tex/known image.ppm"), image));
	}

	static std::shared_ptr<fakehost::Shader> bitmapShader(const std::string& file)
	{
		auto s = fakehost::makeShader(fakehost::SHADER_BITMAP);
		s->data.set(fakehost::SHADER_BITMAP_FILE, fakehost::Filename{ file });
		return s;
	}

	TestUtils::TempDir tmp{ "veltra_c4d_bake" };
	fakehost::Document doc;
	fakehost::Bitmap image;
};

// A plug-in shader that gives back its coordinates, counting its host calls.
struct CoordinateShader : fakehost::ShaderPlugin
{
	// The comma operator counts the call and then returns true, so that rendering goes on.
	bool initRender(fakehost::Shader&, const fakehost::Document&) override { return ++inits, true; }
	// Returns u as red and v as green, which lets the baked pixels reveal the coordinates they
	// were sampled at.
	Vector sample(fakehost::Shader&, double u, double v) override { return ++samples, Vector{ u, v, 0.5 }; }
	void freeRender(fakehost::Shader&) override { ++frees; }
	int inits = 0, samples = 0, frees = 0;
};

TEST_F(ShaderBakeTest, BakingABitmapShaderGivesTheImageBack)
{
	// A relative name, found below the document's directory when the copy's paths are fixed.
	const std::shared_ptr<fakehost::Shader> shader = bitmapShader("known image.ppm");
	fakehost::Bitmap baked;
	// The same size as the image gives one sample for each source pixel, which is what allows the
	// exact comparison below.
	baked.init(image.width, image.height);
	bakeShaderToBitmap(&baked, shader.get(), &doc);
	EXPECT_EQ(baked.pixels, image.pixels);
	EXPECT_EQ(shader->data.getFilename(fakehost::SHADER_BITMAP_FILE)->path, "known image.ppm"); // the caller's shader is left alone

	// The host's colour shader, and a plug-in's through its callbacks.
	auto colour = fakehost::makeShader(fakehost::SHADER_COLOR);
	colour->data.set(fakehost::SHADER_COLOR_VALUE, Vector{ 1, 0.5, 0 });
	bakeShaderToBitmap(&baked, colour.get(), &doc);
	// Pixels are three bytes each, hence the step of 3. The middle value is 0.5 * 255 = 127.5,
	// stored as 128.
	for(size_t i = 0; i < baked.pixels.size(); i += 3)
		EXPECT_EQ((std::vector<int>{ baked.pixels[i], baked.pixels[i + 1], baked.pixels[i + 2] }), (std::vector<int>{ 255, 128, 0 }));

	CoordinateShader plugin;
	auto coordinates = fakehost::makeShader(1029836);
	// The bake runs on a clone, so the counters below move only if the clone keeps this pointer.
	// The plug-in object has to outlive the bake.
	coordinates->plugin = &plugin;
	fakehost::Bitmap wide;
	wide.init(16, 4);
	bakeShaderToBitmap(&wide, coordinates.get(), &doc);
	// One init and one free for the whole bake, not one for each pixel.
	EXPECT_EQ(plugin.inits, 1);
	EXPECT_EQ(plugin.frees, 1);
	// 16 * 4 = 64, one sample per pixel.
	EXPECT_EQ(plugin.samples, 64);
	for(int y = 0; y < wide.height; ++y)
		for(int x = 0; x < wide.width; ++x)
		{
			uint8_t r, g, b;
			wide.getPixel(x, y, r, g, b);
			// Samples are taken at pixel centres: column 0 gives 255 * 0.5 / 16 = 7.97, stored as
			// 8. The tolerance of 0.5 covers the rounding to a byte.
			EXPECT_NEAR(r, 255.0 * (x + 0.5) / 16, 0.5);
			EXPECT_NEAR(g, 255.0 * (y + 0.5) / 4, 0.5);
		}

	// Passes if the call returns without touching the null bitmap.
	bakeShaderToBitmap(nullptr, shader.get(), &doc); // nothing to bake into
}

TEST_F(ShaderBakeTest, FixBitmapShaderPaths)
{
	FileUtils::createDir(tmp.file("sub"));
	FileUtils::writeEntireFile(tmp.file("beside.ppm"), std::string("x"));
	// Names a file by its full path, to be stored two levels below the chain.
	const std::string absolute = tmp.file("sub/absolute.ppm");
	FileUtils::writeEntireFile(absolute, std::string("x"));

	// A chain of three; the second holds a bitmap and a layer that holds one more.
	fakehost::Material holder;
	fakehost::Shader* first = holder.insertShader(bitmapShader("known image.ppm"));
	fakehost::Shader* layer = holder.insertShader(fakehost::makeShader(1011123));
	fakehost::Shader* last = holder.insertShader(bitmapShader("missing.ppm"));
	// The leading .. would lead out of the document's directory, yet the expected result is the
	// file of that name inside it.
	fakehost::Shader* nested = layer->insertUnder(bitmapShader("..\\beside.ppm"));
	fakehost::Shader* inner = layer->insertUnder(fakehost::makeShader(1011123))->insertUnder(bitmapShader(absolute));
	fakehost::Shader* drive = layer->insertUnder(bitmapShader("C:\\textures\\known image.ppm"));
	// Only the head of the chain is passed; the others must be reached through the sibling and
	// child links.
	fixBitmapShaderPaths(first, &doc);
	auto path = [](fakehost::Shader* s) { return s->data.getFilename(fakehost::SHADER_BITMAP_FILE)->path; };
	EXPECT_EQ(path(first), tmp.file("tex/known image.ppm"));
	EXPECT_EQ(path(nested), tmp.file("beside.ppm"));
	EXPECT_EQ(path(inner), absolute);
	// A file called known image.ppm does exist in tex, so this also shows that a drive path is
	// kept without a search.
	EXPECT_EQ(path(drive), "C:\\textures\\known image.ppm");
	EXPECT_EQ(path(last), "missing.ppm"); // nothing found: unchanged
	// A shader of another type must not gain a file entry while its children are being processed.
	EXPECT_EQ(layer->data.find(fakehost::SHADER_BITMAP_FILE), nullptr);
}

// The corners of a plane under a flat projection land on the tag's offsets and lengths.
TEST_F(ShaderBakeTest, FlatProjectionOfAPlane)
{
	// The owner offset changes only in the last row. It must not affect the UVs, because the plane
	// is moved by the same amount as the tag's owner.
	const struct
	{
		Vector owner_offset;
		double offset_u, offset_v, length_u, length_v;
	} cases[] = { { { 0, 0, 0 }, 0, 0, 1, 1 }, { { 0, 0, 0 }, 0.25, -0.5, 2, 0.5 }, { { 100, -30, 7 }, -1, 3, 0.5, 4 } };
	for(const auto& c : cases)
	{
		fakehost::Document d;
		// The tag sits on a parent; the plane below it moves with it.
		fakehost::BaseObject* parent = d.addObject(fakehost::makeObject(5140, "Null"));
		parent->globalMatrix.off = c.owner_offset;
		fakehost::BaseObject* plane = parent->addChild(fakehost::makePlanePrimitive());
		// Global matrices are set by hand here, so the plane needs the parent's offset written
		// into it as well.
		plane->globalMatrix.off = c.owner_offset;
		fakehost::Tag* tag = parent->addTag(fakehost::TAG_TEXTURE);
		tag->data.set(fakehost::TEXTURE_PROJECTION, (int64_t)fakehost::PROJECTION_FLAT);
		tag->data.set(fakehost::TEXTURE_OFFSET_U, c.offset_u);
		tag->data.set(fakehost::TEXTURE_OFFSET_V, c.offset_v);
		tag->data.set(fakehost::TEXTURE_LENGTH_U, c.length_u);
		tag->data.set(fakehost::TEXTURE_LENGTH_V, c.length_v);
		tag->matrix.v1 = { 200, 0, 0 }; // texture space -1...1 spans the plane
		tag->matrix.v2 = { 0, 0, 200 };
		tag->matrix.v3 = { 0, 1, 0 };
		// The tag belongs to the parent while the UVs are made for the plane, so the owner's
		// matrix and the object's come from two different objects.
		const std::shared_ptr<fakehost::Tag> uvw = generateTextureTagUVs(&d, tag, plane);
		ASSERT_NE(uvw, nullptr);
		ASSERT_EQ(uvw->uvw.size(), 1u);
		// The UV range starts at the offset and is as wide as the length: the second row gives u
		// from 0.25 to 2.25 and v from -0.5 to 0.
		const double u0 = c.offset_u, u1 = c.offset_u + c.length_u, v0 = c.offset_v, v1 = c.offset_v + c.length_v;
		const Vector expected[4] = { { u0, v0, 0 }, { u1, v0, 0 }, { u1, v1, 0 }, { u0, v1, 0 } };
		for(int k = 0; k < 4; ++k)
		{
			EXPECT_NEAR(uvw->uvw[0][k].x, expected[k].x, 1e-12) << k;
			EXPECT_NEAR(uvw->uvw[0][k].y, expected[k].y, 1e-12) << k;
		}

		// UVW mapping places the plane's own UVs the same way.
		tag->data.set(fakehost::TEXTURE_PROJECTION, (int64_t)fakehost::PROJECTION_UVW);
		const std::shared_ptr<fakehost::Tag> by_uvw = generateTextureTagUVs(&d, tag, plane);
		ASSERT_NE(by_uvw, nullptr);
		for(int k = 0; k < 4; ++k)
		{
			EXPECT_NEAR(by_uvw->uvw[0][k].x, expected[k].x, 1e-12) << k;
			EXPECT_NEAR(by_uvw->uvw[0][k].y, expected[k].y, 1e-12) << k;
		}
	}
	// Null arguments must give a null result and not reach the host's generator.
	EXPECT_EQ(generateTextureTagUVs(nullptr, nullptr, nullptr), nullptr);
}

// Cubic mapping takes each polygon's dominant face; spherical mapping the direction's angles.
TEST_F(ShaderBakeTest, CubicAndSphericalProjections)
{
	fakehost::Document d;
	fakehost::BaseObject* box = d.addObject(fakehost::makeObject(5100, "faces"));
	box->points = { { -1, -1, 0.5 }, { 1, -1, 0.5 }, { 1, 1, 0.5 }, { -1, 1, 0.5 }, { 0.5, -1, -1 }, { 0.5, -1, 1 }, { 0.5, 1, 1 }, { 0.5, 1, -1 } };
	// The first polygon lies in the plane z = 0.5 and the second in x = 0.5, so each has one clear
	// dominant axis.
	box->polygons = { { 0, 1, 2, 3 }, { 4, 5, 6, 7 } };
	fakehost::Tag* tag = box->addTag(fakehost::TAG_TEXTURE);
	tag->data.set(fakehost::TEXTURE_PROJECTION, (int64_t)fakehost::PROJECTION_CUBIC);
	std::shared_ptr<fakehost::Tag> uvw = generateTextureTagUVs(&d, tag, box);
	ASSERT_NE(uvw, nullptr);
	// Facing z: x and y; facing x: z and y.
	EXPECT_NEAR(uvw->uvw[0][1].x, 1.0, 1e-12);
	// Corner 1 of the first face is (1, -1): u = (1 + 1) / 2 = 1 and, as v runs downwards, v = (1
	// + 1) / 2 = 1.
	EXPECT_NEAR(uvw->uvw[0][1].y, 1.0, 1e-12);
	EXPECT_NEAR(uvw->uvw[1][1].x, 1.0, 1e-12);
	EXPECT_NEAR(uvw->uvw[1][1].y, 1.0, 1e-12);
	// Corner 0 of the second face has z = -1, so u = (-1 + 1) / 2 = 0; together with corner 1 this
	// fixes the direction of u along z.
	EXPECT_NEAR(uvw->uvw[1][0].x, 0.0, 1e-12);

	// Four points on the unit sphere, so each position is also its direction from the centre: both
	// poles and two points on the equator.
	box->points = { { 0, 1, 0 }, { 0, -1, 0 }, { 1, 0, 0 }, { 0, 0, -1 } };
	box->polygons = { { 0, 1, 2, 3 } };
	tag->data.set(fakehost::TEXTURE_PROJECTION, (int64_t)fakehost::PROJECTION_SPHERICAL);
	uvw = generateTextureTagUVs(&d, tag, box);
	ASSERT_NE(uvw, nullptr);
	// Only v is checked at the poles, because longitude, and with it u, has no defined value
	// there.
	EXPECT_NEAR(uvw->uvw[0][0].y, 0.0, 1e-12); // the north pole
	EXPECT_NEAR(uvw->uvw[0][1].y, 1.0, 1e-12); // the south pole
	// The +x direction maps to u = 0.75 and -z to 0.5, a quarter turn apart, which fixes both the
	// start and the sense of the longitude.
	EXPECT_NEAR(uvw->uvw[0][2].x, 0.75, 1e-12);
	EXPECT_NEAR(uvw->uvw[0][2].y, 0.5, 1e-12);
	EXPECT_NEAR(uvw->uvw[0][3].x, 0.5, 1e-12);
}

} // namespace
