// The material's vocabulary: every id serves one purpose, each channel's record follows the rule
// but for its listed differences, and the import's tables (the literal id lists below) agree with
// the records id for id; the colour normalisation of imported RGB values.

#include "exporters/cveltra/source/ChannelParamIds.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{

// Every field of a spectral record, in field order.
std::vector<int32_t> fields(const ChannelParamIds& r)
{
	return { r.shaderLinkId, r.texExponentId, r.texAId, r.texBId, r.texCId, r.texSmoothId, r.texExponentEnableId, r.baseId, r.spectrumKindId,
		r.rgbGroupId, r.rgbColourId, r.rgbGainId, r.rgbGammaId, r.blackbodyGroupId, r.blackbodyTemperatureId, r.blackbodyGainId, r.peakGroupId,
		r.peakMinId, r.peakWidthId, r.peakValueId, r.peakBaseValueId, r.uniformGroupId, r.uniformValueId, r.tabulatedGroupId, r.tabulatedStartId,
		r.tabulatedEndId, r.tabulatedValuesId };
}

std::vector<int32_t> fields(const ScalarChannelParamIds& r, bool vector_channel)
{
	std::vector<int32_t> f = { r.shaderLinkId, r.texExponentId, r.texAId, r.texBId, r.texCId, r.texSmoothId, r.texExponentEnableId, r.baseId };
	if(!vector_channel)
		f.push_back(r.valueId);
	return f;
}

// The rule of a base, as a list: texture ids, then the spectral constants b+1 to b+15, then the
// tabulated values b+23 to b+25 (the tabulated group is checked on its own).
std::vector<int32_t> spectralRule(int32_t b)
{
	std::vector<int32_t> f = { b + 16, b + 17, b + 18, b + 19, b + 20, b + 22, b + 26, b };
	for(int k = 1; k <= 15; ++k)
		f.push_back(b + k);
	f.push_back(0); // the tabulated group: compared separately
	for(int k = 23; k <= 25; ++k)
		f.push_back(b + k);
	return f;
}

} // namespace

// The colour channels as the import lists them: base, enable, and the ids that differ from the rule
// (shader slot and texture exponent, a, b, c; colour, gain, gamma; 0 where the rule holds).
TEST(ChannelParamIds, SpectralChannelsFollowTheRuleButForTheirDifferences)
{
	struct Row
	{
		int32_t base;
		int32_t enable;
		std::vector<int32_t> texture; // link, exponent, a, b, c; empty: by the rule
		std::vector<int32_t> colour; // colour, gain, gamma; empty: by the rule
	};
	const Row rows[] = {
		{ 18000, 6003, { 6118, 6119, 6120, 6121, 6122 }, { 6114, 6081, 6115 } },
		{ 27000, 6007, { 6064, 6065, 6066, 6067, 6068 }, {} },
		{ 19000, 6280, { 6274, 6275, 6276, 6277, 6278 }, { 6271, 6272, 6273 } },
		{ 10000, 6307, {}, {} },
		{ 16000, 6318, {}, {} },
	};
	for(const Row& row : rows)
	{
		SCOPED_TRACE(row.base);
		std::vector<int32_t> expected = spectralRule(row.base);
		for(size_t i = 0; i < row.texture.size(); ++i)
			expected[i] = row.texture[i];
		if(!row.colour.empty())
		{
			expected[10] = row.colour[0];
			expected[11] = row.colour[1];
			expected[12] = row.colour[2];
		}
		const ChannelParamIds r = spectralChannelIds(row.base);
		std::vector<int32_t> got = fields(r);
		EXPECT_NE(got[23], row.base + 22) << "the tabulated group must not share the smooth switch's id";
		got[23] = 0;
		EXPECT_EQ(got, expected);
		EXPECT_TRUE(r.hasShaderSlot);
		ASSERT_NE(findMaterialChannel(row.base), nullptr);
		EXPECT_EQ(findMaterialChannel(row.base)->toggleId, row.enable);
		EXPECT_EQ(findMaterialChannel(row.base)->kind, ChannelKind::Spectral);
	}

	// The rule itself, and the base emission's record with its fixed ids and no shader slot.
	ChannelParamIds r;
	r.setBase(31000);
	std::vector<int32_t> got = fields(r);
	EXPECT_EQ(got[23], ChannelParamIds::tabulatedGroupFor(31000));
	got[23] = 0;
	EXPECT_EQ(got, spectralRule(31000));
	EXPECT_TRUE(r.hasShaderSlot);

	const ChannelParamIds emission;
	EXPECT_EQ(fields(emission), (std::vector<int32_t>{ 26016, 26017, 26018, 26019, 26020, 26022, 26026, 26000, 6057, 6058, 6060, 6089, 6061, 6059,
		6062, 6063, 6239, 6254, 6255, 6256, 6257, 6238, 6245, 6240, 6241, 6242, 6243 }));
	EXPECT_FALSE(emission.hasShaderSlot);
	EXPECT_EQ(spectralChannelIds(26000), emission);
	EXPECT_EQ(findMaterialChannel(26000)->toggleId, 6347);
}

// The import's scalar table, literally: link, exponent, a, b, c, smooth, use-exponent, base,
// value; its enable and whether a constant is read.
TEST(ChannelParamIds, ScalarChannelsAgreeWithTheImportTable)
{
	struct Row
	{
		std::vector<int32_t> ids;
		int32_t enable;
		ChannelKind kind;
		bool hasConstant;
	};
	using K = ChannelKind;
	const Row rows[] = {
		{ { 6200, 6201, 6202, 6203, 6204, 6289, 21026, 21000, 6040 }, 6008, K::Scalar, false },
		{ { 6205, 6206, 6207, 6208, 6209, 6288, 20026, 20000, 6079 }, 6009, K::Scalar, false },
		{ { 12016, 12017, 12018, 12019, 12020, 12022, 12026, 12000, 12021 }, 6311, K::Scalar, false },
		{ { 13016, 13017, 13018, 13019, 13020, 13022, 13026, 13000, 13021 }, 6315, K::Scalar, false },
		{ { 11016, 11017, 11018, 11019, 11020, 11022, 11026, 11000, 11021 }, 6310, K::Scalar, false },
		{ { 14016, 14017, 14018, 14019, 14020, 14022, 14026, 14000, 14021 }, 6316, K::Scalar, false },
		{ { 15016, 15017, 15018, 15019, 15020, 15022, 15026, 15000, 15021 }, 6317, K::Scalar, false },
		{ { 17016, 17017, 17018, 17019, 17020, 17022, 17026, 17000, 17021 }, 6319, K::Scalar, false },
		{ { 6069, 6070, 6071, 6072, 6073, 6287, 22026, 22000, 22021 }, 6005, K::Displacement, false },
		{ { 6074, 6075, 6076, 6077, 6078, 6290, 23026, 23000, 23021 }, 6006, K::Displacement, true },
		{ { 6052, 6053, 6054, 6055, 6056, 6291, 25026, 25000, 6260 }, 6002, K::Displacement, true },
		{ { 6294, 6295, 6296, 6297, 6298, 24022, 24026, 24000 }, 6292, K::Vector, false },
	};
	for(const Row& row : rows)
	{
		const int32_t base = row.ids[7];
		SCOPED_TRACE(base);
		const ScalarChannelParamIds r = scalarChannelIds(base);
		EXPECT_EQ(fields(r, row.kind == K::Vector), row.ids);
		EXPECT_EQ(r.hasConstant, row.hasConstant);
		ASSERT_NE(findMaterialChannel(base), nullptr);
		EXPECT_EQ(findMaterialChannel(base)->toggleId, row.enable);
		EXPECT_EQ(findMaterialChannel(base)->kind, row.kind);
	}
	EXPECT_EQ(materialChannels().size(), 18u);
	EXPECT_THROW(scalarChannelIds(18000), std::out_of_range);
	EXPECT_THROW(spectralChannelIds(12000), std::out_of_range);
	EXPECT_THROW(spectralChannelIds(12345), std::out_of_range);
}

// Every id of the material, and every value of its choices, serves one purpose: channel records,
// toggles and groups, the other parameters, the medium page and the page toggles.
TEST(ChannelParamIds, NoIdServesTwoPurposes)
{
	std::map<int32_t, std::string> owner;
	std::vector<std::string> clashes;
	auto claim = [&](int32_t id, const std::string& what) {
		const auto [it, fresh] = owner.emplace(id, what);
		if(!fresh)
			clashes.push_back(std::to_string(id) + ": " + it->second + " and " + what);
	};
	for(const MaterialChannel& c : materialChannels())
	{
		const std::string name = "channel " + std::to_string(c.base);
		claim(c.toggleId, name + " toggle");
		claim(c.groupId, name + " group");
		std::vector<int32_t> ids = c.kind == ChannelKind::Spectral ? fields(spectralChannelIds(c.base))
																	: fields(scalarChannelIds(c.base), c.kind == ChannelKind::Vector);
		// A bump channel has no constant.
		if(c.kind == ChannelKind::Displacement && !scalarChannelIds(c.base).hasConstant)
			ids.pop_back();
		for(size_t i = 0; i < ids.size(); ++i)
			claim(ids[i], name + " field " + std::to_string(i + 1));
	}
	const int32_t others[] = { 6000, 6024, 6032, 6333, 6334, 6345, 6344, 6270, 6090, 6348, 6328, 6351, 6080, 6082, 6083, 6088, 6281, 6282, 6038,
		6039, 6144, 6299, 6145, 6049, 6335, 6341, 6329, 6259, 6269, 6261, 6306, 6304, 6305, 6325, 6326, 6327, 6340, 6330, 6343, 6265, 6266, 6352 };
	for(int32_t id : others)
		claim(id, "parameter");
	const int32_t medium[] = { 6041, 6045, 6046, 6047, 6048, 6284, 6285, 6126, 6127, 6128, 6210, 6129, 6130, 6216, 6224, 6225, 6228, 6230, 6231,
		6232, 6246, 6247, 6248, 6249, 6217, 6133, 6134, 6223, 6226, 6227, 6229, 6234, 6235, 6236, 6250, 6251, 6252, 6253, 6136, 6141, 6142 };
	for(int32_t id : medium)
		claim(id, "medium parameter");
	for(int32_t id : { 6004, 6010, 6011, 6303, 6313, 6338 })
		claim(id, "page toggle");
	// Choice values live in the same numbering.
	const int32_t values[] = { 6025, 6026, 6027, 6028, 6029, 6030, 6031, 6262, 6300, 6301, 6337, 6342, 6104, 6105, 6106, 6107, 6108, 6034, 6354,
		6084, 6085, 6086, 6087, 6042, 6043, 6044, 6283, 6137, 6138 };
	for(int32_t id : values)
		claim(id, "choice value");
	EXPECT_TRUE(clashes.empty()) << ::testing::PrintToString(clashes);
}

// The import's examples, then random colours: in range they are kept with scale 1; otherwise the
// largest component becomes exactly 1 and colour times scale is the input.
TEST(ChannelParamIds, NormaliseColour)
{
	struct Case
	{
		fakehost::Vector in, out;
		double scale;
	};
	const Case cases[] = {
		{ { 2, 2, 1 }, { 1, 1, 0.5 }, 2 },
		{ { 0.5, 3, 3 }, { 0.5 / 3, 1, 1 }, 3 },
		{ { 1, 1, 1 }, { 1, 1, 1 }, 1 },
		{ { 0, 0, 0 }, { 0, 0, 0 }, 1 },
		{ { 4, 0.5, 4 }, { 1, 0.125, 1 }, 4 },
	};
	for(const Case& c : cases)
	{
		double scale = -1;
		EXPECT_EQ(normaliseColour(c.in, scale), c.out) << c.in.x << " " << c.in.y << " " << c.in.z;
		EXPECT_EQ(scale, c.scale);
	}

	std::mt19937 rng(217);
	std::uniform_real_distribution<double> component(0.0, 3.0);
	for(int i = 0; i < 2000; ++i)
	{
		fakehost::Vector in{ component(rng), component(rng), component(rng) };
		if(i % 7 == 0)
			in.y = 1.0;
		double scale = -1;
		const fakehost::Vector out = normaliseColour(in, scale);
		const double m = std::max(in.x, std::max(in.y, in.z));
		if(m <= 1.0)
		{
			EXPECT_EQ(out, in);
			EXPECT_EQ(scale, 1.0);
			continue;
		}
		EXPECT_EQ(scale, m);
		const double* o = &out.x;
		const double* c = &in.x;
		for(int k = 0; k < 3; ++k)
		{
			if(c[k] == m)
			{
				EXPECT_EQ(o[k], 1.0);
			}
			EXPECT_LE(o[k], 1.0);
			EXPECT_DOUBLE_EQ(o[k] * scale, c[k]);
		}
	}
}
