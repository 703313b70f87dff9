/*
 * Drives the channel converters of CustomVeltraMaterial against a fake host and checks the class
 * and content of the parameter that comes back. The fixture's fillSlot writes a shader link into
 * material->data, where the converters read it beside the toggles and values, and formOf reduces a
 * result to its kind. Settings, links and the host's image state persist within a test, so the
 * order of settings and conversions matters. Other tests call channelEnableId, isVSLShaderNode,
 * shaderToVSL, bakeSize, bakedFileNameStem and bakeShader directly to pin down ids, shader text,
 * image sizes, file names and failures.
 */
#include "exporters/cveltra/source/shader/ChannelConversion.h"

#include "exporters/cveltra/fakehost/HostImages.h"
#include "exporters/cveltra/source/SceneExport/ExportFrame.h"
#include "exporters/cveltra/source/shader/ShaderBaking.h"
#include "exporters/cveltra/source/testsupport/ShaderHostFixture.h"
#include "graphics/ImageMap.h"
#include "graphics/JPEGCodec.h"
#include "core/FileUtils.h"
#include "core/TestUtils.h"
#include "sdk/Spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using fakehost::Vector;

namespace
{

// What is linked in a channel's shader slot. FreeVSL and ChannelShader are expected to end as
// shader parameters, Bitmap and HostShader as textures. The values double as indices into the
// array in slotName, so both lists must keep the same order.
enum class Slot
{
	Empty,
	FreeVSL,
	ChannelShader,
	Bitmap,
	HostShader
};
// The kind of parameter a converter returned, whatever its family. It lets spectral, scalar,
// displacement and vector results be compared with one expected value, though each family has
// classes of its own.
enum class Form
{
	Null,
	Constant,
	Shader,
	Texture
};

const char* slotName(Slot s)
{
	const char* names[] = { "empty", "free VSL", "channel shader", "bitmap", "host shader" };
	return names[(int)s];
}

// Gives each test a material with its converter, an export frame and a temporary folder that holds
// a document folder and an output folder.
class ChannelConversionTest : public ShaderHostTest
{
protected:
	void SetUp() override
	{
		ShaderHostTest::SetUp();
		fakehost::resetImageState();
		// The timer value becomes part of a baked file's name, so fixing it makes the paths
		// predictable: material "Mat" and channel 18000 give Mat_18000_4242.jpg.
		fakehost::state().fixedTimer = 4242;
		document.path = dir.file("doc");
		std::filesystem::create_directories(document.path);
		std::filesystem::create_directories(dir.file("out"));
		frame = makeFrame(false, false);
		// The converter is the material's own plugin object, so this pointer owns nothing. The
		// assertion ends the set-up if the object is of another class.
		converter = dynamic_cast<CustomVeltraMaterial*>(material->object.get());
		ASSERT_TRUE(converter);
		// A small default bake size for tests that look only at the kind or the path of a result.
		// Tests that check pixels or sizes set their own.
		material->data.set(MATERIAL_BAKE_WIDTH, (int64_t)16);
		material->data.set(MATERIAL_BAKE_HEIGHT, (int64_t)8);
	}
	// The image state is global to the fake host. Without the reset, a forced save result or
	// refused bitmaps would carry over into whichever test runs next.
	void TearDown() override { fakehost::resetImageState(); }

	std::unique_ptr<ExportFrame> makeFrame(bool verbose, bool material_preview)
	{
		// Each frame exports to the same scene path, so frames made with different flags differ
		// only in verbosity and preview mode.
		return std::make_unique<ExportFrame>(&document, dir.file("out/scene.vls"), 0, 0, 64, 48, -1.0, verbose, material_preview);
	}

	// Puts a shader of the slot's kind into the material and links it under id (nothing for Empty).
	fakehost::Shader* fillSlot(Slot slot, int32_t link_id)
	{
		fakehost::Shader* s = nullptr;
		switch(slot)
		{
		case Slot::Empty:
			// Writing an empty value removes the link an earlier call left under this id. Without
			// it, a loop over the slots would still find the shader of the round before.
			material->data.set(link_id, fakehost::Value());
			return nullptr;
		case Slot::FreeVSL:
			s = addShader(VELTRA_VSL_SHADER_ID);
			s->data.set(VELTRA_VSL_SHADER_CODE, std::string("def eval(vec3 pos) vec3: vec3(0.5)"));
			break;
		case Slot::ChannelShader:
			s = addShader(VSL_NOISE_SHADER_ID);
			break;
		case Slot::Bitmap:
		{
			// The bitmap shader needs an image to point at. The file is written again under the
			// same name on each call, so repeated calls do not pile up images.
			const std::string file = dir.file("doc/grey.ppm");
			fakehost::Bitmap b;
			b.init(2, 2);
			EXPECT_TRUE(fakehost::saveBitmap(file, b));
			s = material->insertShader(fakehost::makeShader(fakehost::SHADER_BITMAP));
			s->data.set(fakehost::SHADER_BITMAP_FILE, fakehost::Filename{ file });
			break;
		}
		case Slot::HostShader:
			s = material->insertShader(fakehost::makeShader(fakehost::SHADER_CHECKERBOARD));
			break;
		}
		// Only the link is replaced. Shaders from earlier calls stay in the material, but this id
		// no longer leads to them.
		material->data.set(link_id, fakehost::linkTo(s));
		return s;
	}

	template <class Param, class Constant, class Shader, class Texture>
	static Form formOf(const Param& p)
	{
		// Null is tested first because it is a valid result, for instance for a channel that is
		// switched off.
		if(!p)
			return Form::Null;
		if(dynamic_cast<const Shader*>(p.getPointer()))
			return Form::Shader;
		if(dynamic_cast<const Texture*>(p.getPointer()))
			return Form::Texture;
		// Vector channels have no constant class: their base class stands in, so any other
		// parameter reads as a constant, which no vector case expects.
		if(dynamic_cast<const Constant*>(p.getPointer()))
			return Form::Constant;
		// A class outside the three given ones fails the test here. The Null returned afterwards
		// only completes the function and must not be read as a real null parameter.
		ADD_FAILURE() << "a parameter of another class";
		return Form::Null;
	}

	TestUtils::TempDir dir;
	std::unique_ptr<ExportFrame> frame;
	CustomVeltraMaterial* converter = nullptr;
};

TEST(ChannelEnableId, FollowsTheToggleTable)
{
	// The bases rise in steps of 1000 but the toggles follow no such pattern (17000 gives 6319,
	// 18000 gives 6003), so each pair is spelled out.
	const std::pair<int32_t, int32_t> table[] = { { 10000, 6307 }, { 11000, 6310 }, { 12000, 6311 }, { 13000, 6315 }, { 14000, 6316 },
		{ 15000, 6317 }, { 16000, 6318 }, { 17000, 6319 }, { 18000, 6003 }, { 19000, 6280 }, { 20000, 6009 }, { 21000, 6008 },
		{ 22000, 6005 }, { 23000, 6006 }, { 24000, 6292 }, { 25000, 6002 }, { 26000, 6347 }, { 27000, 6007 } };
	for(const auto& [base, toggle] : table)
		EXPECT_EQ(channelEnableId(base), toggle) << base;
	// Values around the valid range and beside a valid base. 18001 shows that a base must match
	// exactly and is not rounded down to 18000, and -18000 that the sign counts.
	for(int32_t other : { 0, 9000, 18001, 28000, -18000 })
		EXPECT_EQ(channelEnableId(other), 0) << other;
}

TEST_F(ChannelConversionTest, VSLShaderNodesAreThePluginsFiveShaders)
{
	EXPECT_FALSE(isVSLShaderNode(nullptr));
	for(int32_t id : { VELTRA_VSL_SHADER_ID, VSL_NOISE_SHADER_ID, VSL_BLEND_SHADER_ID, VSL_GRADIENT_SHADER_ID, VSL_NORMAL_SHADER_ID })
		EXPECT_TRUE(isVSLShaderNode(addShader(id))) << id;
	// Host shaders, two of which have counterparts among the channel shaders or slots by name
	// only: the decision rests on the type id. The temporary that owns the shader lives until the
	// call has returned.
	for(int32_t id : { fakehost::SHADER_BITMAP, fakehost::SHADER_COLOR, fakehost::SHADER_CHECKERBOARD, fakehost::SHADER_NOISE })
		EXPECT_FALSE(isVSLShaderNode(fakehost::makeShader(id).get())) << id;
}

// Every converter over toggle, force and slot: the form the conversion rules give.
TEST_F(ChannelConversionTest, FormOverConvertersTogglesForceAndSlots)
{
	struct Channel
	{
		ChannelKind kind;
		int32_t base;
	};
	// Two channels for each family but the vector one. Within a family the id tables may differ,
	// for example in hasShaderSlot or hasConstant, and the expectations below read those flags
	// instead of assuming them.
	const Channel channels[] = { { ChannelKind::Spectral, CHANNEL_ALBEDO }, { ChannelKind::Spectral, CHANNEL_BASE_EMISSION },
		{ ChannelKind::Scalar, CHANNEL_ROUGHNESS }, { ChannelKind::Scalar, CHANNEL_COATING_THICKNESS },
		{ ChannelKind::Displacement, CHANNEL_BUMP }, { ChannelKind::Displacement, CHANNEL_DISPLACEMENT },
		{ ChannelKind::Vector, CHANNEL_NORMAL_MAP } };
	int cases = 0;
	for(const Channel& channel : channels)
		for(bool toggle : { false, true })
			for(bool force : { false, true })
				for(Slot slot : { Slot::Empty, Slot::FreeVSL, Slot::ChannelShader, Slot::Bitmap, Slot::HostShader })
				{
					const bool vsl = slot == Slot::FreeVSL || slot == Slot::ChannelShader;
					const bool filled = slot != Slot::Empty;
					Form expected = Form::Null, got = Form::Null;
					// Set for scalar channels too, although their expected form leaves the toggle
					// out. That is how the loop shows that it has no influence on them.
					material->data.setBool(channelEnableId(channel.base), toggle);
					if(channel.kind == ChannelKind::Spectral)
					{
						const ChannelParamIds ids = spectralChannelIds(channel.base);
						fillSlot(slot, ids.shaderLinkId);
						// A spectral channel is null only when both toggle and force are off. Once
						// it is active, a missing slot or an empty link gives the constant, and a
						// link under a channel without a slot is ignored.
						if(toggle || force)
							expected = !(ids.hasShaderSlot && filled) ? Form::Constant : vsl ? Form::Shader : Form::Texture;
						got = formOf<Veltra::WavelengthDependentParamRef, Veltra::ConstantWavelengthDependentParam,
							Veltra::ShaderWavelengthDependentParam, Veltra::TextureWavelengthDependentParam>(
							converter->convertSpectralChannel(force, ids, "Mat", &material->data, *frame));
					}
					else
					{
						const ScalarChannelParamIds ids = scalarChannelIds(channel.base);
						fillSlot(slot, ids.shaderLinkId);
						const Form filled_form = vsl ? Form::Shader : Form::Texture;
						if(channel.kind == ChannelKind::Scalar)
						{
							// A scalar channel gives a parameter for each combination of toggle
							// and force: the linked shader's form if there is one, else the
							// constant.
							expected = filled ? filled_form : Form::Constant;
							got = formOf<Veltra::WavelengthIndependentParamRef, Veltra::ConstantWavelengthIndependentParam,
								Veltra::ShaderWavelengthIndependentParam, Veltra::TextureWavelengthIndependentParam>(
								converter->convertScalarChannel(force, ids, "Mat", &material->data, *frame));
						}
						else if(channel.kind == ChannelKind::Displacement)
						{
							// An active displacement channel with nothing linked falls back to a
							// constant only if its ids have one. Otherwise it stays null, so
							// switching it on is not enough to get a parameter.
							if(toggle || force)
								expected = filled ? filled_form : ids.hasConstant ? Form::Constant : Form::Null;
							got = formOf<Veltra::DisplacementParamRef, Veltra::ConstantDisplacementParam, Veltra::ShaderDisplacementParam,
								Veltra::TextureDisplacementParam>(converter->convertDisplacementChannel(force, ids, "Mat", &material->data, *frame));
						}
						else
						{
							// Force has no say for vector channels, and there is no constant to
							// fall back on. With toggle off, force on and a bitmap linked, the
							// result is still null.
							if(toggle && filled)
								expected = filled_form;
							got = formOf<Veltra::Vec3ParamRef, Veltra::Vec3Param, Veltra::ShaderVec3Param, Veltra::TextureVec3Param>(
								converter->convertVec3Channel(force, ids, "Mat", &material->data, *frame));
						}
					}
					// Compared as integers so that a failure prints numbers, while the message
					// names the channel, the flags and the slot of the failing combination.
					EXPECT_EQ((int)got, (int)expected)
						<< "base " << channel.base << " toggle " << toggle << " force " << force << " slot " << slotName(slot);
					++cases;
				}
	// 7 channels, 2 toggles, 2 force values and 5 slots make 140 cases. The count shows that no
	// combination was skipped.
	EXPECT_EQ(cases, 7 * 2 * 2 * 5);
	// Without settings or document every converter gives null.
	const ChannelParamIds albedo = spectralChannelIds(CHANNEL_ALBEDO);
	const ScalarChannelParamIds rough = scalarChannelIds(CHANNEL_ROUGHNESS), disp = scalarChannelIds(CHANNEL_DISPLACEMENT),
								normal = scalarChannelIds(CHANNEL_NORMAL_MAP);
	// A vector channel is also null when switched off or unlinked. Switching it on and linking a
	// shader leaves the missing settings or document as the only cause of the nulls below.
	material->data.setBool(channelEnableId(CHANNEL_NORMAL_MAP), true);
	fillSlot(Slot::ChannelShader, normal.shaderLinkId);
	EXPECT_FALSE(converter->convertSpectralChannel(true, albedo, "Mat", nullptr, *frame));
	EXPECT_FALSE(converter->convertScalarChannel(true, rough, "Mat", nullptr, *frame));
	EXPECT_FALSE(converter->convertDisplacementChannel(true, disp, "Mat", nullptr, *frame));
	EXPECT_FALSE(converter->convertVec3Channel(true, normal, "Mat", nullptr, *frame));
	// The settings are passed again from here on, so the missing document alone must lead to null.
	frame->document = nullptr;
	EXPECT_FALSE(converter->convertSpectralChannel(true, albedo, "Mat", &material->data, *frame));
	EXPECT_FALSE(converter->convertScalarChannel(true, rough, "Mat", &material->data, *frame));
	EXPECT_FALSE(converter->convertDisplacementChannel(true, disp, "Mat", &material->data, *frame));
	EXPECT_FALSE(converter->convertVec3Channel(true, normal, "Mat", &material->data, *frame));
	// Puts back the document so that the frame is whole again when the fixture is taken down.
	frame->document = &document;
}

TEST_F(ChannelConversionTest, ConstantsCarryTheChannelValues)
{
	ChannelParamIds ids = spectralChannelIds(CHANNEL_ALBEDO);
	material->data.setBool(channelEnableId(CHANNEL_ALBEDO), true);
	// The gain is multiplied into the colour while the gamma stays separate: 0.5, 0.25 and 1 with
	// a gain of 0.8 give 0.4, 0.2 and 0.8.
	material->data.set(ids.rgbColourId, Vector{ 0.5, 0.25, 1 });
	material->data.set(ids.rgbGainId, 0.8);
	material->data.set(ids.rgbGammaId, 2.2);
	material->data.set(ids.blackbodyTemperatureId, 3200.0);
	material->data.set(ids.blackbodyGainId, 0.7);
	material->data.set(ids.peakMinId, 500.0);
	material->data.set(ids.peakWidthId, 40.0);
	material->data.set(ids.peakValueId, 0.9);
	material->data.set(ids.peakBaseValueId, 0.1);
	// The values of all spectrum kinds are stored side by side, each distinct from the others.
	// Only spectrumKindId decides which of them are read, so a mix-up between kinds would show.
	material->data.set(ids.uniformValueId, 0.35);
	material->data.set(ids.tabulatedStartId, 400.0);
	material->data.set(ids.tabulatedEndId, 700.0);
	// The table is stored as text. Its three numbers separated by spaces must come out as three
	// values.
	material->data.set(ids.tabulatedValuesId, std::string("0.1 0.2 0.3"));
	auto spectrumFor = [&](int64_t kind) {
		material->data.set(ids.spectrumKindId, kind);
		Veltra::WavelengthDependentParamRef p = converter->convertSpectralChannel(false, ids, "Mat", &material->data, *frame);
		auto* c = dynamic_cast<Veltra::ConstantWavelengthDependentParam*>(p.getPointer());
		EXPECT_TRUE(c) << kind;
		return c ? c->spectrum : Veltra::SpectrumRef();
	};
	// Kinds without a spectrum of their own, such as 0 or -1, are expected to be treated as RGB
	// and not to leave the channel without a spectrum.
	for(int64_t kind : { (int64_t)SPECTRUM_RGB, (int64_t)0, (int64_t)6103, (int64_t)6109, (int64_t)-1 })
	{
		auto* rgb = dynamic_cast<Veltra::RGBSpectrum*>(spectrumFor(kind).getPointer());
		ASSERT_TRUE(rgb) << kind;
		EXPECT_NEAR(rgb->rgb[0], 0.4, 1e-12);
		EXPECT_NEAR(rgb->rgb[1], 0.2, 1e-12);
		EXPECT_NEAR(rgb->rgb[2], 0.8, 1e-12);
		EXPECT_EQ(rgb->gamma, 2.2);
	}
	auto* bb = dynamic_cast<Veltra::BlackBodySpectrum*>(spectrumFor(SPECTRUM_BLACKBODY).getPointer());
	ASSERT_TRUE(bb);
	EXPECT_EQ(bb->temperature, 3200.0);
	EXPECT_EQ(bb->gain, 0.7);
	auto* peak = dynamic_cast<Veltra::PeakSpectrum*>(spectrumFor(SPECTRUM_PEAK).getPointer());
	ASSERT_TRUE(peak);
	EXPECT_EQ(peak->peak_min, 500.0);
	EXPECT_EQ(peak->peak_width, 40.0);
	EXPECT_EQ(peak->peak_value, 0.9);
	EXPECT_EQ(peak->base_value, 0.1);
	auto* uniform = dynamic_cast<Veltra::UniformSpectrum*>(spectrumFor(SPECTRUM_UNIFORM).getPointer());
	ASSERT_TRUE(uniform);
	EXPECT_EQ(uniform->value, 0.35);
	auto* tab = dynamic_cast<Veltra::RegularSpectrum*>(spectrumFor(SPECTRUM_TABULATED).getPointer());
	ASSERT_TRUE(tab);
	ASSERT_EQ(tab->values.size(), 3u);
	EXPECT_EQ(tab->values[2], 0.3);

	// Scalars: the value as it stands, the coating thickness from micrometres to metres; the
	// displacement constant.
	for(const auto& [base, value, expected] : { std::tuple{ CHANNEL_ROUGHNESS, 0.3, 0.3 }, std::tuple{ CHANNEL_COATING_THICKNESS, 1000.0, 0.001 },
			std::tuple{ CHANNEL_FRESNEL_SCALE, 2.5, 2.5 } })
	{
		const ScalarChannelParamIds s = scalarChannelIds(base);
		material->data.set(s.valueId, value);
		material->data.setBool(channelEnableId(base), false); // scalar channels do not read it
		Veltra::WavelengthIndependentParamRef p = converter->convertScalarChannel(false, s, "Mat", &material->data, *frame);
		auto* c = dynamic_cast<Veltra::ConstantWavelengthIndependentParam*>(p.getPointer());
		ASSERT_TRUE(c) << base;
		// The tolerance leaves room for the rounding of the unit change: 1000 micrometres times
		// 1e-6 need not hit 0.001 to the last bit.
		EXPECT_NEAR(c->value, expected, 1e-15) << base;
	}
	const ScalarChannelParamIds d = scalarChannelIds(CHANNEL_DISPLACEMENT);
	material->data.set(d.valueId, 0.125);
	// Force is passed because this test does not set the toggle of the displacement channel, and
	// without either the result would be null.
	Veltra::DisplacementParamRef dp = converter->convertDisplacementChannel(true, d, "Mat", &material->data, *frame);
	auto* dc = dynamic_cast<Veltra::ConstantDisplacementParam*>(dp.getPointer());
	ASSERT_TRUE(dc);
	EXPECT_EQ(dc->value, 0.125);
}

TEST_F(ChannelConversionTest, FreeShaderPlaceholdersBecomeTheIndicesOfTheTexturesPresent)
{
	// Placeholders occur twice, so replacing just the first occurrence would be noticed.
	const std::string code = "a $tex01$ b $tex01$ c $tex02$ d $tex03$ $tex03$";
	struct Case
	{
		bool files[3];
		std::string expected;
		size_t textures;
	};
	// A placeholder becomes the texture's position among those present, not its slot number. With
	// only slots 2 and 3 set, $tex02$ becomes 0 and $tex03$ becomes 1. A placeholder whose slot is
	// unset stays in the code as written.
	const Case cases[] = {
		{ { false, false, false }, code, 0 },
		{ { true, false, false }, "a 0 b 0 c $tex02$ d $tex03$ $tex03$", 1 },
		{ { false, false, true }, "a $tex01$ b $tex01$ c $tex02$ d 0 0", 1 },
		{ { false, true, true }, "a $tex01$ b $tex01$ c 0 d 1 1", 2 },
		{ { true, false, true }, "a 0 b 0 c $tex02$ d 1 1", 2 },
		{ { true, true, true }, "a 0 b 0 c 1 d 2 2", 3 },
	};
	const int32_t ids[3] = { VELTRA_VSL_SHADER_TEXTURE_1, VELTRA_VSL_SHADER_TEXTURE_2, VELTRA_VSL_SHADER_TEXTURE_3 };
	for(const Case& c : cases)
	{
		// A new shader for each case, so that no file name from the case before remains in its
		// texture slots.
		fakehost::Shader* s = addShader(VELTRA_VSL_SHADER_ID);
		s->data.set(VELTRA_VSL_SHADER_CODE, code);
		std::vector<std::string> present;
		for(int k = 0; k < 3; ++k)
			if(c.files[k])
			{
				// Nothing is written at these paths. A texture counts as present because its file
				// name is set, not because the file exists.
				present.push_back(dir.file("doc/t" + std::to_string(k) + ".png"));
				s->data.set(ids[k], fakehost::Filename{ present.back() });
			}
		Veltra::ShaderInfoRef info = shaderToVSL(s, *frame, VSL_HEAD_SPECTRAL, VSL_CHANNEL_COLOUR);
		ASSERT_TRUE(info);
		EXPECT_EQ(info->shader.toStdString(), c.expected);
		ASSERT_EQ(info->textures.size(), c.textures);
		// The textures must be listed in the order of their slots, since the indices put into the
		// code refer to positions in this list.
		for(size_t k = 0; k < present.size(); ++k)
		{
			EXPECT_EQ(info->textures[k].path.toStdString(), present[k]);
			EXPECT_EQ(info->textures[k].exponent, 2.2);
			EXPECT_FALSE(info->textures[k].has_exponent);
			EXPECT_FALSE(info->textures[k].smooth);
			EXPECT_EQ(info->textures[k].a, 0);
			EXPECT_EQ(info->textures[k].b, 1);
			EXPECT_EQ(info->textures[k].c, 0);
		}
	}
	fakehost::Shader* empty = addShader(VELTRA_VSL_SHADER_ID);
	// Clearing the entries leaves the shader without any code. The result is then an info with a
	// fixed text, whereas a null shader below gives no info at all.
	empty->data.entries.clear();
	EXPECT_EQ(shaderToVSL(empty, *frame, VSL_HEAD_SCALAR, VSL_CHANNEL_SCALAR)->shader.toStdString(), "no shader");
	EXPECT_FALSE(shaderToVSL(nullptr, *frame, VSL_HEAD_SCALAR, VSL_CHANNEL_SCALAR));
}

TEST_F(ChannelConversionTest, ChannelShadersGoBehindTheLibraryAndTheHead)
{
	fakehost::Shader* noise = addShader(VSL_NOISE_SHADER_ID);
	// Each head goes with the kind of value its channel needs: spectral and vector channels take a
	// colour expression, scalar and displacement channels a scalar one.
	for(const auto& [head, kind] : { std::pair{ VSL_HEAD_SPECTRAL, VSL_CHANNEL_COLOUR }, std::pair{ VSL_HEAD_SCALAR, VSL_CHANNEL_SCALAR },
			std::pair{ VSL_HEAD_DISPLACEMENT, VSL_CHANNEL_SCALAR }, std::pair{ VSL_HEAD_VEC3, VSL_CHANNEL_COLOUR } })
	{
		Veltra::ShaderInfoRef info = shaderToVSL(noise, *frame, head, kind);
		// The expected text calls expression again on the same shader, so this pins the order of
		// library, head and expression but not what the expression says.
		EXPECT_EQ(info->shader.toStdString(), std::string(vslHelperLibrary) + head + expression(noise, kind));
		EXPECT_TRUE(info->textures.empty());
	}
}

TEST_F(ChannelConversionTest, BakedCheckerIsAJpegOfTheMaterialSizeFollowingTheChecker)
{
	// Chosen to fit the checker counts below: 96 / 3 and 64 / 2 both give 32, so squares start on
	// whole pixels and the distance to an edge can be had from a remainder.
	material->data.set(MATERIAL_BAKE_WIDTH, (int64_t)96);
	material->data.set(MATERIAL_BAKE_HEIGHT, (int64_t)64);
	const ChannelParamIds ids = spectralChannelIds(CHANNEL_ALBEDO);
	material->data.setBool(channelEnableId(CHANNEL_ALBEDO), true);
	fakehost::Shader* checker = fillSlot(Slot::HostShader, ids.shaderLinkId);
	checker->data.set(fakehost::CHECKERBOARD_COLOUR_1, Vector{ 1, 0.5, 0 });
	checker->data.set(fakehost::CHECKERBOARD_COLOUR_2, Vector{ 0, 0, 1 });
	checker->data.set(fakehost::CHECKERBOARD_COUNT_U, (int64_t)3);
	checker->data.set(fakehost::CHECKERBOARD_COUNT_V, (int64_t)2);
	// The exponent is set on the channel, not on the checker, and must reach the baked texture
	// together with its enable flag.
	material->data.set(ids.texExponentId, 2.2);
	material->data.setBool(ids.texExponentEnableId, true);

	Veltra::WavelengthDependentParamRef p = converter->convertSpectralChannel(false, ids, "Mat", &material->data, *frame);
	auto* t = dynamic_cast<Veltra::TextureWavelengthDependentParam*>(p.getPointer());
	ASSERT_TRUE(t);
	const std::string path = t->texture.path.toStdString();
	EXPECT_EQ(path, frame->texturesDirectory + "/Mat_18000_4242.jpg");
	EXPECT_TRUE(t->texture.has_exponent);
	EXPECT_EQ(t->texture.exponent, 2.2);
	// Exactly one bitmap and one save: the shader is baked once for a conversion.
	ASSERT_EQ(fakehost::imageState().creations.size(), 1u);
	EXPECT_EQ(fakehost::imageState().creations[0], (std::vector<int32_t>{ 96, 64, BAKE_BITMAP_MODE }));
	ASSERT_EQ(fakehost::imageState().saves.size(), 1u);
	EXPECT_EQ(fakehost::imageState().saves[0].format, fakehost::FILTER_JPG);
	EXPECT_EQ(fakehost::imageState().saves[0].quality, 100);

	// Reads the file back from disk, so the check covers the saved image and not just the host's
	// record of the save.
	Reference<Map2D> image = JPEGCodec::read(VELTRA_SOURCE_DIR, path);
	ASSERT_EQ(image->mapWidth(), 96u);
	ASSERT_EQ(image->mapHeight(), 64u);
	auto* pixels = dynamic_cast<ImageMapUInt8*>(image.getPointer());
	ASSERT_TRUE(pixels);
	ASSERT_EQ(pixels->channelCount(), 3u);
	int checked = 0;
	for(int y = 0; y < 64; ++y)
		for(int x = 0; x < 96; ++x)
		{
			// Squares are 32 pixels wide and high; JPEG blurs a few pixels at their edges.
			if(std::min(x % 32, 31 - x % 32) < 3 || std::min(y % 32, 31 - y % 32) < 3)
				continue;
			// Samples the checker at the pixel centre, as u = (x + 0.5) / width. Pixel 35 gives
			// 35.5 / 96, about 0.37, which lies in the second of the three columns.
			const Vector expected = fakehost::checkerboardColour(checker->data, (x + 0.5) / 96, (y + 0.5) / 64);
			const double want[3] = { expected.x, expected.y, expected.z };
			// JPEG is lossy even inside a flat square, hence the tolerance of 12 out of 255.
			for(int c = 0; c < 3; ++c)
				ASSERT_NEAR(pixels->getPixel(x, y)[c], want[c] * 255, 12) << x << "," << y << " channel " << c;
			++checked;
		}
	// Keeps the edge rule from skipping too much. Of 32 pixels 26 remain each way, so 78 x 52 =
	// 4056 pixels are compared, above the 3072 asked for.
	EXPECT_GT(checked, 96 * 64 / 2);
}

TEST_F(ChannelConversionTest, PreviewBakesKeepTheAspectWithinTheLimit)
{
	struct Case
	{
		int64_t w, h;
		bool preview;
		int64_t ew, eh;
	};
	// Both sides are scaled by the root of limit over area and cut to whole pixels. The numbers
	// agree with a limit of 512 x 512: 2048 x 1024 is 8 times too large, so the sides shrink by
	// 2.828 to 724 and 362. For 100 x 4000 the width 80.95 becomes 80. Sizes within the limit and
	// bakes without preview stay as they are.
	const Case cases[] = { { 2048, 1024, true, 724, 362 }, { 2048, 1024, false, 2048, 1024 }, { 512, 512, true, 512, 512 },
		{ 1024, 1024, true, 512, 512 }, { 100, 4000, true, 80, 3238 }, { 1000, 300, true, 934, 280 } };
	for(const Case& c : cases)
	{
		int64_t w = c.w, h = c.h;
		// The size is changed in place, so copies are passed and the case keeps its input for the
		// messages.
		bakeSize(w, h, c.preview);
		EXPECT_EQ(w, c.ew) << c.w << "x" << c.h;
		EXPECT_EQ(h, c.eh) << c.w << "x" << c.h;
		// Cutting down rather than rounding keeps the area within the limit: 724 x 362 is 262088,
		// just under 262144.
		EXPECT_LE(w * h, c.preview ? PREVIEW_BAKE_PIXELS : c.w * c.h);
	}
	// Through a preview bake: the image itself.
	auto preview = makeFrame(false, true);
	material->data.set(MATERIAL_BAKE_WIDTH, (int64_t)2048);
	material->data.set(MATERIAL_BAKE_HEIGHT, (int64_t)1024);
	std::string path = preview->texturesDirectory + "/p.jpg";
	// The link id has no meaning here, because bakeShader gets the shader itself and does not look
	// it up through a channel.
	fakehost::Shader* checker = fillSlot(Slot::HostShader, 1);
	ASSERT_TRUE(bakeShader(checker, path, &material->data, *preview));
	Reference<Map2D> image = JPEGCodec::read(VELTRA_SOURCE_DIR, path);
	EXPECT_EQ(image->mapWidth(), 724u);
	EXPECT_EQ(image->mapHeight(), 362u);
	EXPECT_FALSE(bakeShader(checker, path, nullptr, *preview));
}

TEST_F(ChannelConversionTest, BakedNamesStayInsideTheTexturesFolder)
{
	const ChannelParamIds ids = spectralChannelIds(CHANNEL_ALBEDO);
	material->data.setBool(channelEnableId(CHANNEL_ALBEDO), true);
	fillSlot(Slot::HostShader, ids.shaderLinkId);
	// Names that would leave the folder or break a path if used as they stand: parent steps, both
	// kinds of separator, a drive prefix, control characters, an absolute path. An ordinary and an
	// empty name are included as well.
	const std::string names[] = { "../../escape", "a/b\\c", "C:\\Windows\\x", "..", "...", "line\nbreak\ttab\x7f", "/abs/path", "ok name", "" };
	for(const std::string& name : names)
	{
		Veltra::WavelengthDependentParamRef p = converter->convertSpectralChannel(false, ids, name, &material->data, *frame);
		auto* t = dynamic_cast<Veltra::TextureWavelengthDependentParam*>(p.getPointer());
		ASSERT_TRUE(t) << name;
		const std::filesystem::path file(t->texture.path.toStdString());
		// Comparing the parent folder catches a separator that survived in the name, since it
		// would add a folder or lead out of this one.
		EXPECT_EQ(file.parent_path().string(), frame->texturesDirectory) << name;
		EXPECT_TRUE(std::filesystem::is_regular_file(file)) << name;
		const std::string leaf = file.filename().string();
		EXPECT_EQ(leaf.find(".."), std::string::npos) << leaf;
		// The cast matters where char is signed: a byte from 0x80 up would be negative and wrongly
		// count as a control character.
		for(char c : leaf)
			EXPECT_TRUE((unsigned char)c >= 0x20 && c != 0x7f && c != ':' && c != '\\' && c != '/') << leaf;
	}
	// Colon, slash, backslash and the control character each become one underscore, and a pair of
	// dots becomes two. Pairs are taken from the left, so three dots give two underscores and a
	// single dot that stays.
	EXPECT_EQ(bakedFileNameStem("a:b/c\\d..e\x01"), "a_b_c_d__e_");
	EXPECT_EQ(bakedFileNameStem("..."), "__.");
	// bakeShader itself makes colons in the file name underscores, not in the folders.
	std::filesystem::create_directories(dir.file("out/x:y"));
	std::string path = dir.file("out/x:y/m:n.jpg");
	ASSERT_TRUE(bakeShader(fillSlot(Slot::HostShader, 1), path, &material->data, *frame));
	// The path is an in-out argument: the caller must use it after the call, because the file is
	// saved under the changed name.
	EXPECT_EQ(path, dir.file("out/x:y/m_n.jpg"));
	EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

TEST_F(ChannelConversionTest, FailedBakeNamesTheFallbackAndReportsTheHostCodeWhenVerbose)
{
	const ChannelParamIds ids = spectralChannelIds(CHANNEL_ALBEDO);
	material->data.setBool(channelEnableId(CHANNEL_ALBEDO), true);
	fillSlot(Slot::HostShader, ids.shaderLinkId);
	// Makes each save report a disk error while the bitmap is still made, so the failure arises at
	// the last step of the bake.
	fakehost::imageState().forcedSaveResult = fakehost::IMAGERESULT_DISKERROR;
	for(bool verbose : { false, true })
	{
		fakehost::state().console.clear();
		auto f = makeFrame(verbose, false);
		Veltra::WavelengthDependentParamRef p = converter->convertSpectralChannel(false, ids, "Mat", &material->data, *f);
		auto* t = dynamic_cast<Veltra::TextureWavelengthDependentParam*>(p.getPointer());
		ASSERT_TRUE(t);
		// A failed bake still gives a texture parameter. Its path is the bare fallback name,
		// without the textures folder.
		EXPECT_EQ(t->texture.path.toStdString(), FAILED_BAKE_FILE);
		const std::string attempted = f->texturesDirectory + "/Mat_18000_4242.jpg";
		// A verbose frame reports the attempt and then the host's result code; the other frame
		// leaves the console untouched although the bake failed in the same way.
		if(verbose)
			EXPECT_EQ(fakehost::state().console,
				(std::vector<std::string>{ "Baking shader to: " + attempted, "Saving '" + attempted + "' failed: -4" }));
		else
			EXPECT_TRUE(fakehost::state().console.empty());
	}
	// The host's own save failure: a folder that does not exist.
	fakehost::imageState().forcedSaveResult.reset();
	{
		auto f = makeFrame(true, false);
		// A variable and not a literal, because bakeShader may change the path. This name has no
		// colon, so the message must show it unchanged.
		std::string missing = dir.file("out/no such folder/x.jpg");
		fakehost::state().console.clear();
		fakehost::Shader* checker = fillSlot(Slot::HostShader, 1);
		EXPECT_FALSE(bakeShader(checker, missing, &material->data, *f));
		ASSERT_EQ(fakehost::state().console.size(), 2u);
		EXPECT_EQ(fakehost::state().console[1], "Saving '" + missing + "' failed: " + std::to_string(fakehost::IMAGERESULT_DISKERROR));
	}
	// A bitmap the host does not make: the fallback, no message.
	fakehost::imageState().forcedSaveResult.reset();
	fakehost::imageState().refuseBitmaps = true;
	fakehost::state().console.clear();
	Veltra::WavelengthDependentParamRef p = converter->convertSpectralChannel(false, ids, "Mat", &material->data, *frame);
	EXPECT_EQ(dynamic_cast<Veltra::TextureWavelengthDependentParam&>(*p).texture.path.toStdString(), FAILED_BAKE_FILE);
	// Failed saves are recorded too: two from the loop and one for the absent folder make three. A
	// refused bitmap must end the bake before a fourth.
	EXPECT_EQ(fakehost::imageState().saves.size(), 3u) << "no save without a bitmap";
}

} // namespace
