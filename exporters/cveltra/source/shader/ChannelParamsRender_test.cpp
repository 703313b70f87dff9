// Converted channel parameters as the renderer meets them: material nodes written by the scene
// writer and read back by the parser, shader parameters compiled with the renderer's library
// and evaluated, bitmap textures loaded by the texture server.
#include "exporters/cveltra/source/shader/ChannelConversion.h"

#include "exporters/cveltra/fakehost/HostImages.h"
#include "exporters/cveltra/source/SceneExport/ExportFrame.h"
#include "exporters/cveltra/source/shader/ShaderBaking.h"
#include "exporters/cveltra/source/testsupport/ShaderHostFixture.h"
#include "render/geometry/DisplaceContext.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/FlatUVCoordEvaluator.h"
#include "render/geometry/Geometry.h"
#include "render/shading/ShaderMatParameters.h"
#include "render/spectral/TextureServer.h"
#include "scene_io/SceneParser.h"
#include "graphics/Map2D.h"
#include "graphics/PNGCodec.h"
#include "graphics/PerlinNoise.h"
#include "sorvel/VirtualMachine.h"
#include "sdk/Material.h"
#include "sdk/SceneNodeMaterial.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/Matrix2f.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

using fakehost::Vector;

namespace
{

std::string dataDir() { return std::string(VELTRA_SOURCE_DIR) + "/data"; }


// Sets up a material, its converter and a frame as needed to convert channels, and adds helpers
// that link shaders and gather the converted channels in one material node.
class ChannelParamsRenderTest : public ShaderHostTest
{
protected:
	void SetUp() override
	{
		ShaderHostTest::SetUp();
		// A static local is initialised once per process, so the virtual machine and the noise
		// tables are set up by the first test and kept for the others.
		static const bool initialised = [] {
			Sorvel::VirtualMachine::init();
			PerlinNoise::init();
			return true;
		}();
		(void)initialised;
		fakehost::resetImageState();
		// Appears at the end of baked file names, as in textures_12000_77.jpg.
		fakehost::state().fixedTimer = 77;
		document.path = dir.file("doc");
		std::filesystem::create_directories(document.path);
		std::filesystem::create_directories(dir.file("out"));
		frame = std::make_unique<ExportFrame>(&document, dir.file("out/scene.vls"), 0, 0, 64, 48, -1.0, false, false);
		converter = dynamic_cast<CustomVeltraMaterial*>(material->object.get());
		ASSERT_TRUE(converter);
		material->data.set(MATERIAL_BAKE_WIDTH, (int64_t)32);
		material->data.set(MATERIAL_BAKE_HEIGHT, (int64_t)32);
		// The tests convert without force, so these channels would be null if they were not
		// switched on. Roughness and coating thickness are missing from the list because scalar
		// channels do not read a toggle.
		for(int32_t base : { CHANNEL_ALBEDO, CHANNEL_BUMP, CHANNEL_DISPLACEMENT, CHANNEL_NORMAL_MAP })
			material->data.setBool(channelEnableId(base), true);
	}
	void TearDown() override { fakehost::resetImageState(); }

	// Replaces whatever was linked under the id. The material must already hold the shader, which
	// addShader and insertShader see to.
	void link(int32_t id, fakehost::Shader* s) { material->data.set(id, fakehost::linkTo(s)); }
	fakehost::Shader* freeShader(const std::string& code)
	{
		fakehost::Shader* s = addShader(VELTRA_VSL_SHADER_ID);
		s->data.set(VELTRA_VSL_SHADER_CODE, code);
		return s;
	}
	// A PNG of 2 x 2 pixels: red, green / blue, white.
	std::string writeImage()
	{
		const std::string path = dir.file("doc/four.png");
		// Three bytes a pixel, row by row without padding, so 2 x 2 x 3 = 12 bytes. The four
		// colours differ, which makes swapped rows, columns or colour channels visible.
		const uint8_t pixels[12] = { 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255 };
		PNGCodec::writePixels(pixels, 2, 2, 3, path);
		return path;
	}
	// A bitmap shader is not baked: its file name goes straight into the texture parameter, so the
	// image must stay in place for as long as the parameter is used.
	fakehost::Shader* bitmapShader(const std::string& file)
	{
		fakehost::Shader* s = material->insertShader(fakehost::makeShader(fakehost::SHADER_BITMAP));
		s->data.set(fakehost::SHADER_BITMAP_FILE, fakehost::Filename{ file });
		return s;
	}

	// A Phong material whose fields take the channels as they are linked now.
	Veltra::SceneNodeMaterialRef convertedNode(const std::string& name)
	{
		// Settings and links are read at the moment of the call. To get several different
		// materials, change the links, call this, then change them again.
		Reference<Veltra::PhongMaterial> phong = new Veltra::PhongMaterial();
		const auto& d = material->data;
		phong->diffuse_albedo = converter->convertSpectralChannel(false, spectralChannelIds(CHANNEL_ALBEDO), name, &d, *frame);
		phong->roughness = converter->convertScalarChannel(false, scalarChannelIds(CHANNEL_ROUGHNESS), name, &d, *frame);
		// The coating thickness goes into the Fresnel scale, so this field holds the value
		// converted to metres. It serves as a second scalar field to carry through the file.
		phong->fresnel_scale = converter->convertScalarChannel(false, scalarChannelIds(CHANNEL_COATING_THICKNESS), name, &d, *frame);
		phong->bump = converter->convertDisplacementChannel(false, scalarChannelIds(CHANNEL_BUMP), name, &d, *frame);
		phong->displacement = converter->convertDisplacementChannel(false, scalarChannelIds(CHANNEL_DISPLACEMENT), name, &d, *frame);
		phong->normal_map = converter->convertVec3Channel(false, scalarChannelIds(CHANNEL_NORMAL_MAP), name, &d, *frame);
		Veltra::SceneNodeMaterialRef node = new Veltra::SceneNodeMaterial(phong.getPointer());
		// The name is also handed to the converters, where it begins the names of baked files.
		// With the timer fixed, two materials of the same name would bake the same channel into
		// the same file.
		node->setName(name.c_str());
		return node;
	}

	// Members are destroyed in reverse order, so the frame goes before the temporary folder its
	// paths point into.
	TestUtils::TempDir dir;
	std::unique_ptr<ExportFrame> frame;
	CustomVeltraMaterial* converter = nullptr;
};

TEST_F(ChannelParamsRenderTest, ConvertedMaterialsWriteAndReadBackEqual)
{
	Reference<Veltra::SceneNodeRoot> root = new Veltra::SceneNodeRoot();
	const ChannelParamIds albedo = spectralChannelIds(CHANNEL_ALBEDO);
	// No shader is linked yet, so this first material can only get constants, or null where a
	// channel has none.
	material->data.set(albedo.rgbColourId, Vector{ 0.5, 0.25, 1 });
	material->data.set(albedo.rgbGainId, 0.8);
	material->data.set(albedo.rgbGammaId, 2.2);
	material->data.set(scalarChannelIds(CHANNEL_ROUGHNESS).valueId, 0.3);
	material->data.set(scalarChannelIds(CHANNEL_COATING_THICKNESS).valueId, 1000.0);
	material->data.set(scalarChannelIds(CHANNEL_DISPLACEMENT).valueId, 0.02);
	root->addNode(convertedNode("constants"));

	link(albedo.shaderLinkId, addShader(VSL_NOISE_SHADER_ID));
	link(scalarChannelIds(CHANNEL_ROUGHNESS).shaderLinkId, freeShader("def eval(vec3 pos) real: 0.25"));
	link(scalarChannelIds(CHANNEL_BUMP).shaderLinkId, addShader(VSL_GRADIENT_SHADER_ID));
	// Displacement code is declared without a position argument, unlike the scalar and spectral
	// code. It must come through the file as a displacement shader all the same.
	link(scalarChannelIds(CHANNEL_DISPLACEMENT).shaderLinkId, freeShader("def eval() real: 0.5"));
	link(scalarChannelIds(CHANNEL_NORMAL_MAP).shaderLinkId, addShader(VSL_NORMAL_SHADER_ID));
	root->addNode(convertedNode("shaders"));

	const std::string image = writeImage();
	// Two routes lead to a texture: the bitmap shaders pass on their own file, while the
	// checkerboard and the noise shader are baked into new files in the textures folder.
	link(albedo.shaderLinkId, bitmapShader(image));
	link(scalarChannelIds(CHANNEL_ROUGHNESS).shaderLinkId, material->insertShader(fakehost::makeShader(fakehost::SHADER_CHECKERBOARD)));
	link(scalarChannelIds(CHANNEL_BUMP).shaderLinkId, material->insertShader(fakehost::makeShader(fakehost::SHADER_NOISE)));
	link(scalarChannelIds(CHANNEL_DISPLACEMENT).shaderLinkId, bitmapShader(image));
	link(scalarChannelIds(CHANNEL_NORMAL_MAP).shaderLinkId, bitmapShader(image));
	root->addNode(convertedNode("textures"));

	const std::string first = dir.file("out/first.vls"), second = dir.file("out/second.vls");
	// The scene is written, parsed and written again. Comparing the two texts covers fields that
	// are not looked at one by one further down.
	root->writeToXMLFile(first, false, nullptr);
	SceneParser parser;
	Reference<Veltra::SceneNodeRoot> read = parser.parseSceneFile(first, std::vector<std::string>{ dir.file("out") }, "");
	ASSERT_TRUE(read.nonNull());
	// A warning would mean that the parser met something in the written scene it could not take as
	// it stood, even if the parse went through.
	EXPECT_TRUE(parser.warnings.empty());
	read->writeToXMLFile(second, false, nullptr);
	// The parser adds the default render settings; the materials are written again as they were.
	auto materials = [](const std::string& text) { return text.substr(std::min(text.size(), text.find("\t<material>"))); };
	const std::string written = FileUtils::readEntireFile(first);
	// Were there no material in either file, both tails would be empty and compare equal. This
	// check rules that out before the comparison.
	EXPECT_NE(written.find("<material>"), std::string::npos);
	EXPECT_EQ(materials(FileUtils::readEntireFile(second)), materials(written));

	// The forms arrive as they left.
	std::map<std::string, const Veltra::PhongMaterial*> by_name;
	// Materials are found by name, so the test does not depend on their ids or their order. A
	// material of another class is entered as a null pointer.
	for(auto& entry : read->getUIDTable())
		if(auto* m = dynamic_cast<const Veltra::SceneNodeMaterial*>(entry.second.getPointer()))
			by_name[m->getName().toStdString()] = dynamic_cast<const Veltra::PhongMaterial*>(m->material.getPointer());
	// Looking up a missing name in the map adds a null entry, so this one assertion covers both a
	// lost material and one of the wrong class. The pointers belong to the scene in read and are
	// valid while it lives.
	ASSERT_TRUE(by_name["constants"] && by_name["shaders"] && by_name["textures"]);
	const auto* c = by_name["constants"];
	// A reference cast throws if the class differs, so a parameter that changed its form on the
	// way ends the test here.
	auto* rgb = dynamic_cast<Veltra::RGBSpectrum*>(dynamic_cast<Veltra::ConstantWavelengthDependentParam&>(*c->diffuse_albedo).spectrum.getPointer());
	ASSERT_TRUE(rgb);
	EXPECT_NEAR(rgb->rgb[0], 0.4, 1e-9);
	EXPECT_NEAR(dynamic_cast<Veltra::ConstantWavelengthIndependentParam&>(*c->fresnel_scale).value, 0.001, 1e-12);
	// The bump channel is switched on but has neither a shader nor a constant, so it must be
	// absent after reading as well. The same goes for the normal map below.
	EXPECT_TRUE(c->bump.isNull());
	EXPECT_EQ(dynamic_cast<Veltra::ConstantDisplacementParam&>(*c->displacement).value, 0.02);
	EXPECT_TRUE(c->normal_map.isNull());
	const auto* s = by_name["shaders"];
	EXPECT_TRUE(dynamic_cast<Veltra::ShaderWavelengthDependentParam*>(s->diffuse_albedo.getPointer()));
	EXPECT_EQ(dynamic_cast<Veltra::ShaderWavelengthIndependentParam&>(*s->roughness).shader->shader.toStdString(), "def eval(vec3 pos) real: 0.25");
	EXPECT_TRUE(dynamic_cast<Veltra::ShaderDisplacementParam*>(s->bump.getPointer()));
	EXPECT_TRUE(dynamic_cast<Veltra::ShaderDisplacementParam*>(s->displacement.getPointer()));
	EXPECT_TRUE(dynamic_cast<Veltra::ShaderVec3Param*>(s->normal_map.getPointer()));
	const auto* t = by_name["textures"];
	// The bitmap's own path is kept, while the checkerboard's path is built from the material
	// name, the roughness base 12000 and the timer.
	EXPECT_EQ(dynamic_cast<Veltra::TextureWavelengthDependentParam&>(*t->diffuse_albedo).texture.path.toStdString(), image);
	EXPECT_EQ(dynamic_cast<Veltra::TextureWavelengthIndependentParam&>(*t->roughness).texture.path.toStdString(),
		frame->texturesDirectory + "/textures_12000_77.jpg");
	EXPECT_TRUE(dynamic_cast<Veltra::TextureDisplacementParam*>(t->bump.getPointer()));
	EXPECT_TRUE(dynamic_cast<Veltra::TextureDisplacementParam*>(t->displacement.getPointer()));
	EXPECT_TRUE(dynamic_cast<Veltra::TextureVec3Param*>(t->normal_map.getPointer()));
}

// Every family's shader parameter compiles with the renderer's library, for each channel shader;
// a free shader of a constant evaluates to that constant.
TEST_F(ChannelParamsRenderTest, ShaderParametersCompileAndConstantsEvaluate)
{
	const ChannelParamIds albedo = spectralChannelIds(CHANNEL_ALBEDO);
	const ScalarChannelParamIds rough = scalarChannelIds(CHANNEL_ROUGHNESS), disp = scalarChannelIds(CHANNEL_DISPLACEMENT),
								normal = scalarChannelIds(CHANNEL_NORMAL_MAP);
	// Converts the four channels as they are linked now and builds the renderer's parameter from
	// each shader text. Building compiles the code and throws if it does not fit the family, so
	// getting all four back means that all four compiled.
	auto compileAll = [&](const std::string& what) {
		const auto& d = material->data;
		try
		{
			auto sp = converter->convertSpectralChannel(false, albedo, "m", &d, *frame);
			const std::string spectral = dynamic_cast<Veltra::ShaderWavelengthDependentParam&>(*sp).shader->shader.toStdString();
			Reference<ShaderSpectrumMatParameter> a = new ShaderSpectrumMatParameter(nullptr, spectral, dataDir(), {}, "", "");
			auto sc = converter->convertScalarChannel(false, rough, "m", &d, *frame);
			const std::string scalar = dynamic_cast<Veltra::ShaderWavelengthIndependentParam&>(*sc).shader->shader.toStdString();
			Reference<ShaderScalarMatParameter> b = new ShaderScalarMatParameter(nullptr, scalar, dataDir(), {}, "", "");
			auto dp = converter->convertDisplacementChannel(false, disp, "m", &d, *frame);
			const std::string displacement = dynamic_cast<Veltra::ShaderDisplacementParam&>(*dp).shader->shader.toStdString();
			Reference<ShaderDisplaceMatParameter> c = new ShaderDisplaceMatParameter(nullptr, displacement, dataDir(), {}, "", "");
			auto vp = converter->convertVec3Channel(false, normal, "m", &d, *frame);
			const std::string vec3 = dynamic_cast<Veltra::ShaderVec3Param&>(*vp).shader->shader.toStdString();
			Reference<ShaderVec3MatParameter> v = new ShaderVec3MatParameter(nullptr, vec3, dataDir(), {}, "", "");
			return std::make_tuple(a, b, c, v);
		}
		catch(Veltra::Exception& e)
		{
			// The failure is recorded with the name of the round and the loop goes on, so one run
			// reports each shader type that does not compile.
			ADD_FAILURE() << what << ": " << e.what();
		}
		// The empty references must have exactly the tuple type returned above, since a lambda
		// without a declared return type allows only one.
		return std::tuple<Reference<ShaderSpectrumMatParameter>, Reference<ShaderScalarMatParameter>, Reference<ShaderDisplaceMatParameter>,
			Reference<ShaderVec3MatParameter>>();
	};
	// Each of the four shader types is tried in each of the four families, 16 programs in all. A
	// normal shader must therefore yield a usable number for roughness, and a noise shader a
	// usable vector.
	for(int32_t type : { VSL_NOISE_SHADER_ID, VSL_BLEND_SHADER_ID, VSL_GRADIENT_SHADER_ID, VSL_NORMAL_SHADER_ID })
	{
		for(int32_t id : { albedo.shaderLinkId, rough.shaderLinkId, disp.shaderLinkId, normal.shaderLinkId })
			link(id, addShader(type));
		compileAll("channel shader " + std::to_string(type));
	}

	// Why vector channels take the position: the renderer finds no vector entry without it.
	EXPECT_THROW(Reference<ShaderVec3MatParameter>(new ShaderVec3MatParameter(nullptr, "def eval() vec3: vec3(1.0)", dataDir(), {}, "", "")),
		Veltra::Exception);

	// Each program returns values of its own, so a channel that got another's code would show.
	// Fractions such as 0.375 and 0.625 are exact in binary and survive the trip through text and
	// float.
	link(albedo.shaderLinkId, freeShader("def eval(vec3 pos) vec3: vec3(0.25, 0.5, 0.75)"));
	link(rough.shaderLinkId, freeShader("def eval(vec3 pos) real: 0.375"));
	link(disp.shaderLinkId, freeShader("def eval() real: 0.625"));
	link(normal.shaderLinkId, freeShader("def eval(vec3 pos) vec3: vec3(0.125, 0.25, 1.0)"));
	auto [spectral, scalar, displacement, vec3] = compileAll("free shaders");
	// After a compile error the references are null, and the evaluations below would go through
	// null pointers.
	ASSERT_TRUE(spectral && scalar && displacement && vec3);
	FullHitInfo hit;
	std::memset((void*)&hit, 0, sizeof(hit));
	// Points carry 1 and directions 0 in the fourth component. The programs ignore their
	// arguments, so any well-formed hit gives the same result.
	hit.hitpos = Vec4f(0.5f, 2.f, -1.f, 1.f);
	hit.shading_normal = Vec4f(0, 0, 1, 0);
	hit.hitinfo = HitInfo(0, 0.25f, 0.75f);
	const Colour4f rgb = spectral->evalRGB(hit, hit.shading_normal, hit.shading_normal);
	EXPECT_FLOAT_EQ(rgb[0], 0.25f);
	EXPECT_FLOAT_EQ(rgb[1], 0.5f);
	EXPECT_FLOAT_EQ(rgb[2], 0.75f);
	EXPECT_FLOAT_EQ(scalar->eval(hit), 0.375f);
	const FlatUVCoordEvaluator uv;
	DisplaceEvalContext ctx;
	// The context holds pointers only, so the hit and the evaluator must outlive the call. Both
	// are locals of this test.
	ctx.hitinfo = &hit.hitinfo;
	ctx.uvcoord_evaluator = &uv;
	ctx.N_ws = ctx.N_os = Vec4f(0, 0, 1, 0);
	ctx.mean_curvature = 0;
	ctx.time = 0;
	EXPECT_FLOAT_EQ(displacement->eval(ctx), 0.625f);
	const Vec4f n = vec3->eval(hit.hitinfo, uv, Vec4f(0, 0, 0, 1), Vec4f(0, 0, 1, 0), Vec4f(0, 0, 1, 0), Vec4f(0, 0, 1, 0));
	EXPECT_FLOAT_EQ(n[0], 0.125f);
	EXPECT_FLOAT_EQ(n[1], 0.25f);
	EXPECT_FLOAT_EQ(n[2], 1.0f);
}

TEST_F(ChannelParamsRenderTest, BitmapTexturesLoadThroughTheTextureServer)
{
	const std::string image = writeImage();
	const ChannelParamIds albedo = spectralChannelIds(CHANNEL_ALBEDO);
	link(albedo.shaderLinkId, bitmapShader(image));
	auto p = converter->convertSpectralChannel(false, albedo, "m", &material->data, *frame);
	// A reference into the parameter that p owns, so p has to stay alive while t is used.
	auto& t = dynamic_cast<Veltra::TextureWavelengthDependentParam&>(*p);
	TextureServer server(true);
	// The server gets the path exactly as the converter stored it, which shows that the renderer
	// can open it without any change.
	Reference<Map2D> map = server.getTexture(t.texture.path.toStdString(), VELTRA_SOURCE_DIR);
	ASSERT_TRUE(map.nonNull());
	ASSERT_EQ(map->mapWidth(), 2u);
	ASSERT_EQ(map->mapHeight(), 2u);
	const float expected[4][3] = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 1, 1, 1 } };
	for(int k = 0; k < 4; ++k)
	{
		// k counts pixels row by row: k = 2 gives column 0 and row 1, the blue pixel. This is the
		// order in which writeImage lists them.
		const Colour3f c = map->pixelColour(k % 2, k / 2);
		const float got[3] = { c.r, c.g, c.b };
		for(int i = 0; i < 3; ++i)
			EXPECT_NEAR(got[i], expected[k][i], 1e-6) << k;
	}
	// Asks with the original file name, so the converter's path and the image's path must lead to
	// the same entry in the server.
	EXPECT_TRUE(server.isTextureLoadedForPath(image));
}

} // namespace
