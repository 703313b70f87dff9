/*
 * Checks the helpers that turn light values and first-hit data into entries of a SplatList: the
 * spectrum to XYZ sum, the filter for non-finite values, the brightness clamp, and the channel and
 * kind given to each auxiliary value. Each test builds its inputs by hand, calls the helpers on a
 * local list and reads the entries back by index, so the order in which a helper appends is part
 * of what is tested. FlatMaterial and flat() supply constant inputs, which lets the expected
 * numbers be worked out by hand.
 */
#include "render/integrators/SampleSplat.h"

#include "core/SpectralVector.h"
#include "graphics/RenderChannels.h"
#include "render/camera/RendererSettings.h"
#include "render/geometry/FullHitInfo.h"
#include "render/materials/Material.h"
#include "render/spectral/SpectralTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>


namespace
{
// A material with a fixed albedo and mask index; everything else inert.
class FlatMaterial : public Material
{
public:
	// The mask index goes into the base class field. The first-hit test uses 1 to select a mask
	// and -1 to mean that the material has none.
	FlatMaterial(const Colour4f& albedo_, int32_t mask) : Material(DiffuseType), albedo(albedo_) { material_mask_index = mask; uid = 7; }

	void evaluateBSDF(const EvaluateBSDFArgs&, const FullHitInfo&, const Vec4f&, const Vec4f&, const WavelengthInfo&, bool, EvalBSDFResults&) const override {}
	bool scatter(const ScatterArgs&, PathSampler&, const FullHitInfo&, const WavelengthInfo&, const Vec4f&, bool, bool, ScatterResults&) const override { return false; }
	std::string getName() const override { return "FlatMaterial"; }
	bool hasNonDeltaComponent(const FullHitInfo&) const override { return true; }
	float nullProbability(const FullHitInfo&) const override { return 0; }
	float nullProbabilityAtUV(const Vec2f&) const override { return 0; }
	void evalBumpPartialDerivs(const DisplaceEvalContext&, float& a, float& b) const override { a = b = 0; }
	float evaluateDisplacement(const DisplaceEvalContext&) const override { return 0; }
	bool displacementVariesOverPolygon(const PolygonDisplaceContext&) const override { return false; }
	// Both outputs are written even though nothing is emitted, so a caller never reads stale
	// values.
	void evalEmission(const FullHitInfo&, const Vec4f&, const WavelengthInfo&, SpectralVector& out, int32_t& layer) const override { out = SpectralVector(0.f); layer = 0; }
	bool getConstantEmittedPower(float& power) const override { power = 0; return true; }
	Reference<SpectrumMatParameter> getAlbedoParam() const override { return nullptr; }
	Reference<SpectrumMatParameter> getBaseEmissionParam() const override { return nullptr; }
	Reference<SpectrumMatParameter> getEmissionParam() const override { return nullptr; }
	Vec4f computeNormalMappedNormal(const NormalMapContext&) const override { return Vec4f(0, 0, 1, 0); }
	Colour4f getAlbedoRGB(const FullHitInfo&) const override { return albedo; }
	std::string getSorvelCodeKey() const override { return "flat"; }
	SorvelCodePieces emitSorvelCode(const SorvelEmitContext&, const std::string&) const override { throwNoGPUSupport(); }
	int32_t getMaterialDataSize() const override { return 0; }
	void writeMaterialData(MaterialDataWriter&) const override {}
	void registerSorvelParams(SorvelParamInfos&, const std::string&) override {}
	bool needsEmissionKernel() const override { return false; }

	// Returned unchanged for every hit, so an albedo splat must equal this colour times the sample
	// weight.
	Colour4f albedo;
};

// Sets all eight lanes to v. Because toXYZ is a weighted sum over the lanes, the result for such a
// spectrum is v times each column sum of the weights.
SpectralVector flat(float v)
{
	SpectralVector s;
	for(int i = 0; i < 8; ++i)
		s[i] = v;
	return s;
}
}


TEST(SampleSplatTest, FlatSpectrumGivesColourMatchingColumnSums)
{
	// Column sums of the colour-matching rows of sub-bins 0 and 7, added up by hand from the
	// eight (X, Y, Z) triples of each sub-bin.
	const double sums[2][3] = {
		{ 0.00425659 + 0.306306 + 0.173697 + 0.0273859 + 0.450316 + 1.01068 + 0.687851 + 0.111321,
		  0.000596707 + 0.0451195 + 0.179965 + 0.545388 + 0.892952 + 0.745594 + 0.303174 + 0.0434042,
		  0.0190053 + 1.52205 + 1.18583 + 0.0900478 + 0.00269351 + 6.6352e-05 },
		{ 0.257348 + 0.227939 + 0.0112916 + 0.384375 + 0.95112 + 0.777533 + 0.148808 + 0.0105709,
		  0.0344232 + 0.153885 + 0.479674 + 0.885227 + 0.781264 + 0.355497 + 0.058449 + 0.00406366,
		  1.25684 + 1.42331 + 0.13909 + 0.00429209 + 0.000103564 } };
	// These pick the entries of SpectralXYZWeights that the two rows of sums belong to, so both
	// arrays must keep the same order.
	const int sub_bins[2] = { 0, 7 };
	for(int k = 0; k < 2; ++k)
	{
		// With 2 in every lane the expected value is twice the column sum. The tolerance is 0.1%
		// of that, plus a small absolute part for sums close to zero.
		const Vec4f xyz = toXYZ(flat(2.f), SpectralXYZWeights[sub_bins[k]]);
		for(int c = 0; c < 3; ++c)
			EXPECT_NEAR(xyz[c], 2.0 * sums[k][c], 2e-3 * sums[k][c] + 1e-5) << k << " " << c;
		EXPECT_EQ(xyz.w, 0.f);
	}
	// Linear in the spectrum: one lane picks out its row.
	SpectralVector one = flat(0.f);
	// With a single lane at 1 and the rest at 0, the sum reduces to row 3 without rounding, so the
	// comparison below can be exact and covers the fourth component too.
	one[3] = 1.f;
	const Vec4f row = toXYZ(one, SpectralXYZWeights[5]);
	for(int c = 0; c < 4; ++c)
		EXPECT_EQ(row[c], SpectralXYZWeights[5][3][c]);
}


TEST(SampleSplatTest, ListKeepsFiniteValuesOnly)
{
	SplatList list;
	const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
	EXPECT_TRUE(appendSplat(list, 0.25f, 0.5f, Vec4f(1, 2, 3, 4), 7, SplatKind_Light3));
	for(int lane = 0; lane < 4; ++lane)
		for(const float bad : { inf, -inf, nan })
		{
			// Rebuilt for each case so that exactly one lane is bad. Lane 3 is included: a bad
			// fourth component is refused even when the first three are finite.
			Vec4f v(1, 2, 3, 4);
			v[lane] = bad;
			EXPECT_FALSE(appendSplat(list, 0, 0, v, 1, SplatKind_Light3));
		}
	// The overload taking a single value has to apply the same filter as the Vec4f one.
	EXPECT_FALSE(appendSplat(list, 0, 0, nan, 1, SplatKind_Auxiliary1));
	EXPECT_TRUE(appendSplat(list, 0.75f, 0.125f, 5.f, 9, SplatKind_Light1));
	// Twelve bad vectors (four lanes times three values) and one bad scalar were refused, so only
	// the first and last appends remain, in call order.
	ASSERT_EQ(list.size(), 2u);
	EXPECT_EQ(list[0].x, 0.25f);
	EXPECT_EQ(list[0].value[2], 3.f);
	EXPECT_EQ(list[0].channel, 7);
	EXPECT_EQ(list[0].kind, SplatKind_Light3);
	for(int c = 0; c < 3; ++c)
		EXPECT_EQ(list[1].value[c], 5.f); // a single value fills all three
	list.clear();
	EXPECT_TRUE(list.empty());
}


TEST(SampleSplatTest, LightValueClampScalesAllLanesAlike)
{
	const float (*rows)[4] = SpectralXYZWeights[2];
	const Vec4f xyz = toXYZ(flat(10.f), rows);
	// The clamp is measured against the largest of X, Y and Z, not against their sum or the
	// spectrum's peak.
	const float largest = std::max(xyz.x, std::max(xyz.y, xyz.z));
	SplatList list;

	splatLightValue(0.5f, 0.5f, flat(0.f), rows, 3, true, 1.f, list);
	// Negative zero compares equal to zero but has a different bit pattern, so a test on raw bits
	// would let this one through.
	splatLightValue(0.5f, 0.5f, flat(-0.f), rows, 3, true, 1.f, list);
	EXPECT_TRUE(list.empty()); // all-zero values (of either sign) leave nothing
	for(int lane : { 0, 3, 4, 7 }) // one non-zero lane in either half is a value
	{
		SplatList one;
		SpectralVector v = flat(0.f);
		// Tiny but not zero, so it must still count. Lanes 0, 3, 4 and 7 are the ends of the two
		// four-lane halves, which catches a zero test that looks at only part of the vector.
		v[lane] = 1e-30f;
		splatLightValue(0.5f, 0.5f, v, rows, 3, false, 1.f, one);
		EXPECT_EQ(one.size(), 1u) << lane;
	}

	splatLightValue(0.5f, 0.5f, flat(10.f), rows, 3, false, 1.f, list); // clamp off
	// The limit equals the largest component, and the result is compared exactly below, so a value
	// at the limit must not pick up rounding from a rescale.
	splatLightValue(0.5f, 0.5f, flat(10.f), rows, 3, true, largest, list); // at the limit: unchanged
	splatLightValue(0.5f, 0.5f, flat(10.f), rows, 3, true, 2.f, list);
	SpectralVector bad = flat(1.f);
	// One infinite lane makes the weighted sums non-finite, so the splat is dropped even with the
	// clamp off.
	bad[4] = std::numeric_limits<float>::infinity();
	splatLightValue(0.5f, 0.5f, bad, rows, 3, false, 1.f, list); // never enters the list
	ASSERT_EQ(list.size(), 3u);
	for(int c = 0; c < 3; ++c)
	{
		EXPECT_EQ(list[0].value[c], xyz[c]);
		EXPECT_EQ(list[1].value[c], xyz[c]);
		// Scaling by one ratio keeps the hue. If largest were 20, the limit of 2 would multiply
		// all three components by 0.1, whereas clamping each one separately would shift the
		// colour.
		EXPECT_FLOAT_EQ(list[2].value[c], xyz[c] * (2.f / largest)); // same ratio on every lane
	}
	EXPECT_EQ(list[2].kind, SplatKind_Light3);
	EXPECT_EQ(list[2].channel, 3);
}


TEST(SampleSplatTest, FirstHitChannelsGetTheirValuesAndKinds)
{
	RendererSettings settings;
	settings.compute_normals_channel = settings.normals_pre_bump_channel = settings.compute_albedo_channel = true;
	settings.position_channel = settings.depth_channel = settings.material_masks = settings.object_masks = true;
	settings.map_normals_to_zero_one = true;
	settings.normalise_depth_channel = true;

	// The layout decides which channels have a place in the buffer, the settings which ones are
	// wanted. Both are filled here, and the end of the test turns off only the settings.
	RenderChannelInfo info;
	info.normals = info.normalsPreBump = info.albedo = info.position = info.depth = true;
	info.materialMaskNames = { "m0", "m1" };
	info.objectMaskNames = { "o0" };
	RenderChannels layout;
	layout.buildLayout(info, 1, { "main" }, false);

	const FirstHitChannels channels(settings, layout, 50.f);
	ASSERT_EQ(channels.normals, layout.normals.offset);
	// Half of the reference depth's reciprocal: 0.5 / 50 = 0.01, so a hit at depth 50 is stored as
	// 0.5 and nearer hits fall below that.
	EXPECT_EQ(channels.depth_scale, 0.01f);

	FlatMaterial material(Colour4f(0.2f, 0.4f, 0.6f, 1.f), 1);
	FullHitInfo hit;
	hit.material = &material;
	FirstHitRecord record;
	// The record holds the address of hit, so replacing hit.material later in the test also
	// changes what the record refers to.
	record.hit = &hit;
	record.shading_normal = Vec4f(0, 0, 1, 0);
	record.pre_bump_normal = Vec4f(1, 0, 0, 0);
	// The negative component shows that positions are weighted but not remapped to the zero to one
	// range as normals are.
	record.position = Vec4f(3, -2, 5, 1);
	record.object_mask_index = 0;

	SplatList list;
	splatFirstHitNormalsAlbedo(channels, 0.1f, 0.2f, record, 2.f, list);
	ASSERT_EQ(list.size(), 3u);
	const auto expect3 = [&](const SampleSplat& s, int32_t offset, float a, float b, float c) {
		EXPECT_EQ(s.channel, offset);
		EXPECT_EQ(s.kind, SplatKind_Auxiliary3);
		EXPECT_FLOAT_EQ(s.value[0], a);
		EXPECT_FLOAT_EQ(s.value[1], b);
		EXPECT_FLOAT_EQ(s.value[2], c);
		EXPECT_EQ(s.x, 0.1f);
		EXPECT_EQ(s.y, 0.2f);
	};
	expect3(list[0], layout.normals.offset, 1.f, 1.f, 2.f); // (0.5, 0.5, 1) x 2
	// (1, 0, 0) maps through n * 0.5 + 0.5 to (1, 0.5, 0.5), and the weight of 2 doubles it.
	expect3(list[1], layout.normalsPreBump.offset, 2.f, 1.f, 1.f);
	expect3(list[2], layout.albedo.offset, 0.4f, 0.8f, 1.2f);

	list.clear();
	splatFirstHitGeometry(channels, 0.1f, 0.2f, record, 30.f, 2.f, list);
	ASSERT_EQ(list.size(), 4u);
	expect3(list[0], layout.position.offset, 6.f, -4.f, 10.f);
	EXPECT_EQ(list[1].channel, layout.depth.offset);
	EXPECT_EQ(list[1].kind, SplatKind_Auxiliary1);
	// Depth 30 becomes 30 * 0.01 = 0.3, then 0.6 after the weight of 2.
	EXPECT_FLOAT_EQ(list[1].value[0], 30.f * 0.5f / 50.f * 2.f);
	// Mask index 1 selects the second mask channel. The stored value is just the sample weight, so
	// averaging gives coverage.
	EXPECT_EQ(list[2].channel, layout.materialMasks[1].offset);
	EXPECT_EQ(list[2].value[0], 2.f);
	EXPECT_EQ(list[2].kind, SplatKind_Auxiliary1);
	EXPECT_EQ(list[3].channel, layout.objectMasks[0].offset);

	// No mask index: no mask splats; escaped ray: w into normalised depth.
	FlatMaterial unmasked(Colour4f(0.f), -1);
	hit.material = &unmasked;
	record.object_mask_index = -1;
	list.clear();
	splatFirstHitGeometry(channels, 0, 0, record, 1.f, 1.f, list);
	// Only position and depth are left, since -1 must not be used as an index into the mask
	// channels.
	EXPECT_EQ(list.size(), 2u);
	list.clear();
	splatEscapedDepth(channels, 0, 0, 0.5f, list);
	ASSERT_EQ(list.size(), 1u);
	// The weight arrives unscaled, which amounts to a normalised depth of 1, beyond the 0.5 that a
	// hit at the reference depth gets.
	EXPECT_EQ(list[0].value[0], 0.5f);

	// Channels switched off in the settings write nothing, even when the layout has them.
	RendererSettings off;
	// Default settings request none of these channels, while the layout still has offsets for all
	// of them.
	const FirstHitChannels none(off, layout, 50.f);
	list.clear();
	splatFirstHitNormalsAlbedo(none, 0, 0, record, 1.f, list);
	splatFirstHitGeometry(none, 0, 0, record, 1.f, 1.f, list);
	splatEscapedDepth(none, 0, 0, 1.f, list);
	EXPECT_TRUE(list.empty());
}
