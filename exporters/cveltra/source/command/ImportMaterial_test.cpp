// The material import: material files written by the renderer's material writer, imported into
// the stand-in host and exported again through the plug-in's own material conversion.
#include "exporters/cveltra/source/command/importMaterialCommand.h"

#include "exporters/cveltra/fakehost/HostUndo.h"
#include "exporters/cveltra/source/HostHelpers.h"
#include "exporters/cveltra/source/SceneExport/ExportFrame.h"
#include "exporters/cveltra/source/SceneExport/ExportSceneSettings.h"
#include "exporters/cveltra/source/shader/MaterialConversion.h"
#include "exporters/cveltra/source/shader/MediumConversion.h"
#include "exporters/cveltra/source/testsupport/ShaderHostFixture.h"
#include "scene_io/MaterialIO.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMedium.h"
#include "sdk/ShaderInfo.h"
#include "sdk/Spectrum.h"
#include "core/FileUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

using namespace Veltra;

namespace
{

// Takes materials on a round trip: addMaterial collects scene nodes, importNodes writes them to a
// file in the temporary folder and runs the command on it, and exported turns a host material back
// into a renderer material. The tests then compare the result with the values they started from,
// so a parameter lost or mixed up in either direction shows.
class ImportMaterialTest : public ShaderHostTest
{
protected:
	void SetUp() override
	{
		ShaderHostTest::SetUp();
		::setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
		// Settings looked up through XDG_CONFIG_HOME land in the test's own folder, so the user's
		// configuration doesn't take part in the run.
		FileUtils::createDir(dir.file("config"));
		document.materials.clear();
		command.file.clear();
	}

	// The order of calls is the order of the nodes in the written file. The root takes the node as
	// a child, while the nodes list alone decides what importNodes writes.
	SceneNodeRef addMaterial(const MaterialRef& m, const std::string& name)
	{
		SceneNodeRef node = new SceneNodeMaterial(m);
		node->setName(name.c_str());
		root->addNode(node);
		nodes.push_back(node);
		return node;
	}

	// Writes the nodes as a material file and imports it; the import's result.
	bool importNodes(const std::string& name = "m.vlm")
	{
		const std::string path = dir.file(name);
		MaterialIO::writeMaterialDocument(path, nodes, 0, false);
		// The answer must be queued before the command runs, since the command asks the host for
		// the file. The result is the command's own and doesn't prove that a material was made: a
		// file that fails to load also gives true.
		fakehost::state().fileDialogAnswers.push_back(path);
		return command.execute(document);
	}

	fakehost::Material* hostMaterial(const std::string& name) { return findMaterialNamed(document, name); }

	// The host material exported by the plug-in's conversion.
	MaterialRef exported(const std::string& name)
	{
		fakehost::Material* m = hostMaterial(name);
		if(!m)
			return nullptr;
		// Each call gets a frame of its own, and the fixture holds it until the test ends, so a
		// returned material isn't used after its frame is gone. A null result means the name
		// wasn't found, or the conversion gave no node or a node without a material.
		frames.push_back(std::make_unique<ExportFrame>(&document, dir.file("scene.vls"), 0, 0, 8, 8, -1.0, false, false));
		ExportFrame& frame = *frames.back();
		frame.settings = &settings;
		makeDefaultMaterials(frame);
		SceneNodeMaterialRef node = getMaterialNode(m, frame);
		return node.isNull() ? nullptr : node->material;
	}

	TestUtils::TempDir dir;
	Reference<SceneNodeRoot> root = new SceneNodeRoot();
	std::vector<SceneNodeRef> nodes;
	ImportMaterialCommand command;
	fakehost::Container settings;
	// Declared after settings because each frame points at it: members are destroyed in reverse
	// order, so the frames go first.
	std::vector<std::unique_ptr<ExportFrame>> frames;
};

// Gives null when the parameter is null, isn't constant or holds another kind of spectrum, as
// dynamic_cast passes null through. The pointer is borrowed, so the material it came from must
// stay referenced while it is used.
const RGBSpectrum* rgbOf(const WavelengthDependentParamRef& p)
{
	auto* c = dynamic_cast<const ConstantWavelengthDependentParam*>(p.getPointer());
	return c ? dynamic_cast<const RGBSpectrum*>(c->spectrum.getPointer()) : nullptr;
}

// Answers -1 for a parameter that is missing or not constant. The values the tests expect are all
// positive, so -1 can't pass for a match.
double constantOf(const WavelengthIndependentParamRef& p)
{
	auto* c = dynamic_cast<const ConstantWavelengthIndependentParam*>(p.getPointer());
	return c ? c->value : -1;
}

WavelengthDependentParamRef rgb(double r, double g, double b, double gamma = 1.0)
{
	return new ConstantWavelengthDependentParam(new RGBSpectrum(r, g, b, gamma));
}

// Sends five material types through file, import and export, three times with different values.
TEST_F(ImportMaterialTest, RandomMaterialsComeBackThroughTheExport)
{
	// The fixed seed gives the same values on each run with the same library, so a failure can be
	// repeated.
	std::mt19937 random(225);
	std::uniform_real_distribution<double> unit(0.05, 0.95);
	// Reaches above 1 on purpose: the host keeps a normalised colour and a separate gain, and a
	// range up to 1 would hardly test the gain.
	std::uniform_real_distribution<double> bright(0.05, 4.0);
	// A found and a missing texture, and a VSL shader.
	{
		// The content is no image. For the console message checked at the end it is enough that
		// the file exists.
		std::ofstream(dir.file("wood.png")) << "not read";
	}
	for(int round = 0; round < 3; ++round)
	{
		SCOPED_TRACE(round);
		// The rounds use the same material names, so the materials and nodes of the previous round
		// have to go, or the count and the lookups by name would meet old ones.
		document.materials.clear();
		nodes.clear();
		const double r = bright(random), g = bright(random), b = bright(random), gamma = 1 + unit(random);
		Reference<DiffuseMaterial> diffuse = new DiffuseMaterial();
		diffuse->albedo = rgb(r, g, b, gamma);
		diffuse->layer = 0;
		addMaterial(diffuse, "Diffuse");

		Reference<OrenNayarMaterial> oren = new OrenNayarMaterial();
		// This texture has a full path below the temporary folder, while the Phong material's is
		// relative and has no file, so the two cover both kinds of path and both console messages.
		Texture found(FileUtils::join(dir.path(), "wood.png").c_str());
		found.a = unit(random);
		found.b = unit(random);
		found.c = unit(random);
		found.exponent = 1 + unit(random);
		found.has_exponent = true;
		oren->albedo = new TextureWavelengthDependentParam(found);
		const double sigma = unit(random);
		oren->sigma = new ConstantWavelengthIndependentParam(sigma);
		addMaterial(oren, "Oren");

		Reference<PhongMaterial> phong = new PhongMaterial();
		Texture missing("maps/missing.png");
		missing.a = unit(random);
		phong->diffuse_albedo = new TextureWavelengthDependentParam(missing);
		const double exponent = 10 + 100 * unit(random), ior = 1 + unit(random), fresnel = unit(random);
		phong->exponent = new ConstantWavelengthIndependentParam(exponent);
		phong->fresnel_scale = new ConstantWavelengthIndependentParam(fresnel);
		phong->ior = ior;
		addMaterial(phong, "Phong");

		Reference<CoatingMaterial> coating = new CoatingMaterial();
		const double coat_ior = 1 + unit(random), thickness = unit(random), rough = unit(random);
		coating->ior = coat_ior;
		// Off, on, off over the three rounds, so both states of the switch make the trip.
		coating->interference = round % 2;
		coating->thickness = new ConstantWavelengthIndependentParam(thickness);
		coating->roughness = new ConstantWavelengthIndependentParam(rough);
		coating->absorption = rgb(unit(random), unit(random), unit(random));
		// The first node is still Diffuse here; the medium inserted at the front further down
		// would make it the second.
		coating->substrate_material = nodes[0];
		addMaterial(coating, "Coating");

		Reference<SpecularMaterial> specular = new SpecularMaterial();
		specular->transparent = true;
		Reference<BasicMedium> medium = new BasicMedium();
		medium->ior = 1 + unit(random);
		medium->precedence = 20 + round;
		medium->absorption_coefficient = new ConstantVolumeParam(new RGBSpectrum(unit(random), unit(random), unit(random), 1.0));
		SceneNodeRef medium_node = new SceneNodeMedium(medium);
		medium_node->setName("glass medium");
		root->addNode(medium_node);
		// The medium goes to the front of the list, so the file has it before the material that
		// refers to it.
		nodes.insert(nodes.begin(), medium_node);
		specular->internal_medium = medium_node;
		Reference<ShaderInfo> shader = new ShaderInfo();
		shader->shader = "def eval(vec3 pos) real : 0.5";
		specular->displacement = new ShaderDisplacementParam(shader);
		addMaterial(specular, "Glass");

		ASSERT_TRUE(importNodes());
		// Six nodes were written but five materials arrive: the medium becomes part of Glass, not
		// a material of its own.
		EXPECT_EQ(document.materials.size(), 5u);

		MaterialRef d = exported("Diffuse");
		ASSERT_TRUE(d.nonNull());
		ASSERT_EQ(d->getType(), Material::MaterialType_Diffuse);
		const RGBSpectrum* albedo = rgbOf(static_cast<DiffuseMaterial&>(*d).albedo);
		ASSERT_TRUE(albedo);
		// The export must multiply the gain back in. A colour of (2, 1, 0.5), for instance, is
		// kept as (1, 0.5, 0.25) with gain 2 and has to come out as (2, 1, 0.5) again, up to
		// rounding.
		EXPECT_NEAR(albedo->rgb[0], r, 1e-9);
		EXPECT_NEAR(albedo->rgb[1], g, 1e-9);
		EXPECT_NEAR(albedo->rgb[2], b, 1e-9);
		EXPECT_NEAR(albedo->gamma, gamma, 1e-9);

		MaterialRef o = exported("Oren");
		ASSERT_TRUE(o.nonNull());
		ASSERT_EQ(o->getType(), Material::MaterialType_OrenNayar);
		EXPECT_NEAR(constantOf(static_cast<OrenNayarMaterial&>(*o).sigma), sigma, 1e-9);
		auto* tex = dynamic_cast<const TextureWavelengthDependentParam*>(static_cast<OrenNayarMaterial&>(*o).albedo.getPointer());
		ASSERT_TRUE(tex);
		// The four texture values are drawn separately, so two of them swapped on the way would be
		// noticed.
		EXPECT_NEAR(tex->texture.a, found.a, 1e-9);
		EXPECT_NEAR(tex->texture.b, found.b, 1e-9);
		EXPECT_NEAR(tex->texture.c, found.c, 1e-9);
		EXPECT_NEAR(tex->texture.exponent, found.exponent, 1e-9);

		MaterialRef p = exported("Phong");
		ASSERT_TRUE(p.nonNull());
		ASSERT_EQ(p->getType(), Material::MaterialType_Phong);
		const auto& ph = static_cast<PhongMaterial&>(*p);
		EXPECT_NEAR(constantOf(ph.exponent), exponent, 1e-9);
		EXPECT_NEAR(constantOf(ph.fresnel_scale), fresnel, 1e-9);
		EXPECT_NEAR(ph.ior, ior, 1e-9);

		MaterialRef c = exported("Coating");
		ASSERT_TRUE(c.nonNull());
		ASSERT_EQ(c->getType(), Material::MaterialType_Coating);
		const auto& co = static_cast<CoatingMaterial&>(*c);
		EXPECT_NEAR(co.ior, coat_ior, 1e-9);
		EXPECT_EQ(co.interference, (bool)(round % 2));
		EXPECT_NEAR(constantOf(co.thickness), thickness, 1e-9);
		EXPECT_NEAR(constantOf(co.roughness), rough, 1e-9);
		ASSERT_TRUE(co.substrate_material.nonNull());
		// Compared by name, because the export builds new nodes and the pointer can't be the one
		// put in.
		EXPECT_EQ(toStdString(co.substrate_material->getName()), "Diffuse");

		MaterialRef s = exported("Glass");
		ASSERT_TRUE(s.nonNull());
		ASSERT_EQ(s->getType(), Material::MaterialType_Specular);
		const auto& sp = static_cast<SpecularMaterial&>(*s);
		EXPECT_TRUE(sp.transparent);
		auto* disp = dynamic_cast<const ShaderDisplacementParam*>(sp.displacement.getPointer());
		ASSERT_TRUE(disp);
		// Looks for the constant alone, so the test doesn't depend on how the shader source is
		// laid out after the trip.
		EXPECT_NE(toStdString(disp->shader->shader).find("0.5"), std::string::npos);
		auto* m = dynamic_cast<const SceneNodeMedium*>(sp.internal_medium.getPointer());
		ASSERT_TRUE(m);
		auto* basic = dynamic_cast<const BasicMedium*>(m->medium.getPointer());
		ASSERT_TRUE(basic);
		EXPECT_NEAR(basic->ior, medium->ior, 1e-9);
		EXPECT_EQ(basic->precedence, medium->precedence);
	}
	// The found texture loads, the missing one is named with its resolved path.
	const auto& console = fakehost::state().console;
	// Both lines are searched for, not expected at a fixed place, since other messages may stand
	// around them. The missing texture was written as maps/missing.png and is reported below the
	// folder of the material file.
	EXPECT_NE(std::find(console.begin(), console.end(), "Failed to load texture from: " + dir.file("maps/missing.png")), console.end());
	EXPECT_NE(std::find(console.begin(), console.end(), "Loaded texture: " + dir.file("wood.png")), console.end());
}

TEST_F(ImportMaterialTest, SubMaterialsLaterInTheFileAreMadeFirstAndDuplicatesDropped)
{
	Reference<DiffuseMaterial> a = new DiffuseMaterial();
	a->albedo = rgb(2, 1, 0.5);
	Reference<DiffuseMaterial> b = new DiffuseMaterial();
	// Nodes A and B are made by hand because addMaterial would list them at once, ahead of the
	// blend that uses them.
	SceneNodeRef a_node = new SceneNodeMaterial(a);
	a_node->setName("A");
	SceneNodeRef b_node = new SceneNodeMaterial(b);
	b_node->setName("B");
	root->addNode(a_node);
	root->addNode(b_node);
	Reference<BlendMaterial> blend = new BlendMaterial();
	blend->a_mat = a_node;
	blend->b_mat = b_node;
	blend->step_blend = true;
	addMaterial(blend, "Blend");
	// The file order is now Blend, A, B and, with the next one, A again. The blend's links need
	// materials that come later in the file.
	nodes.push_back(a_node);
	nodes.push_back(b_node);
	// Has the name of the first A but no albedo set, so the colour check below tells which of the
	// two was kept.
	Reference<DiffuseMaterial> again = new DiffuseMaterial();
	addMaterial(again, "A");

	ASSERT_TRUE(importNodes());
	// Four nodes give three materials, as the second A is dropped.
	ASSERT_EQ(document.materials.size(), 3u);
	fakehost::Material* blend_host = hostMaterial("Blend");
	fakehost::Material* a_host = hostMaterial("A");
	ASSERT_TRUE(blend_host && a_host && hostMaterial("B"));
	EXPECT_EQ(blend_host->data.getInt(MATERIAL_TYPE_ID), MATERIAL_BLEND);
	// The link is resolved through the document and compared by pointer, which proves that it
	// leads to the one A that was kept and not to another copy.
	EXPECT_EQ(document.findMaterial(std::get<fakehost::Link>(*blend_host->data.find(MATERIAL_BLEND_A_LINK))), a_host);
	EXPECT_EQ(document.findMaterial(std::get<fakehost::Link>(*blend_host->data.find(MATERIAL_BLEND_B_LINK))), hostMaterial("B"));
	EXPECT_TRUE(blend_host->data.getBool(MATERIAL_STEP_BLEND));
	// The first "A" (the blend's) is kept with its albedo, normalised.
	const ChannelParamIds ids = spectralChannelIds(CHANNEL_ALBEDO);
	const fakehost::Value* colour = a_host->data.find(ids.rgbColourId);
	ASSERT_TRUE(colour);
	// The largest component, 2, becomes the gain and divides the colour: 2/2 = 1, 1/2 = 0.5, 0.5/2
	// = 0.25.
	EXPECT_DOUBLE_EQ(std::get<fakehost::Vector>(*colour).x, 1.0);
	EXPECT_DOUBLE_EQ(std::get<fakehost::Vector>(*colour).y, 0.5);
	EXPECT_DOUBLE_EQ(std::get<fakehost::Vector>(*colour).z, 0.25);
	EXPECT_DOUBLE_EQ(a_host->data.getReal(ids.rgbGainId), 2.0);
}

TEST_F(ImportMaterialTest, CancelFailureAndNullMaterial)
{
	// Cancelled: nothing happens.
	fakehost::state().fileDialogAnswers.push_back(std::nullopt);
	// Cancelling gives false, unlike a file that fails to load, which is reported in a box and
	// still gives true.
	EXPECT_FALSE(command.execute(document));
	ASSERT_EQ(fakehost::state().fileDialogs.size(), 1u);
	EXPECT_EQ(fakehost::state().fileDialogs[0].title, "Select .vlm/.pvlm file");
	EXPECT_EQ(fakehost::state().fileDialogs[0].mode, fakehost::SELECT_LOAD);

	// A file of the wrong kind: the loader's message, no material, still done.
	std::ofstream(dir.file("m.txt")) << "x";
	fakehost::state().fileDialogAnswers.push_back(dir.file("m.txt"));
	EXPECT_TRUE(command.execute(document));
	ASSERT_EQ(fakehost::state().messageBoxes.size(), 1u);
	// A backward search from position 0 can match nowhere but at the start, so this tests the
	// prefix. The next check asks for some text after it without fixing the loader's wording.
	EXPECT_EQ(fakehost::state().messageBoxes[0].rfind("Failed to import material: ", 0), 0u);
	EXPECT_GT(fakehost::state().messageBoxes[0].size(), std::string("Failed to import material: ").size());
	EXPECT_TRUE(document.materials.empty());

	// The null material is kept as the plug-in's null type; an exit portal keeps the defaults.
	addMaterial(new NullMaterial(), "Nothing");
	addMaterial(new ExitPortalMaterial(), "Portal");
	// Uses the same command object and document as the failed import, so a failure must not stop a
	// later import.
	ASSERT_TRUE(importNodes());
	ASSERT_TRUE(hostMaterial("Nothing") && hostMaterial("Portal"));
	EXPECT_EQ(hostMaterial("Nothing")->data.getInt(MATERIAL_TYPE_ID), MATERIAL_NULL);
	// The portal has no counterpart checked here; what matters is that it isn't taken for the null
	// type.
	EXPECT_NE(hostMaterial("Portal")->data.getInt(MATERIAL_TYPE_ID), MATERIAL_NULL);
}

TEST_F(ImportMaterialTest, MaterialsThatReferToEachOtherEnd)
{
	// A blend whose sub-material is a blend leading back to it: each link points at the material
	// already made.
	Reference<BlendMaterial> first = new BlendMaterial();
	Reference<BlendMaterial> second = new BlendMaterial();
	SceneNodeRef first_node = addMaterial(first, "First");
	SceneNodeRef second_node = addMaterial(second, "Second");
	// The links can be set only now that both nodes exist. Both slots of each blend lead to the
	// other, so the import meets the cycle through either slot.
	first->a_mat = second_node;
	first->b_mat = second_node;
	second->a_mat = first_node;
	second->b_mat = first_node;
	// Imported directly: the file form cannot hold the cycle.
	command.document = &document;
	// The node is imported without going through execute, so the document and the empty imported
	// list are set by hand.
	command.imported.clear();
	// That the call returns at all is half of the test, as following the links without remembering
	// finished materials would never end.
	EXPECT_TRUE(command.importMaterialNode(first_node));
	ASSERT_EQ(document.materials.size(), 2u);
	fakehost::Material* f = hostMaterial("First");
	fakehost::Material* s = hostMaterial("Second");
	ASSERT_TRUE(f && s);
	EXPECT_EQ(document.findMaterial(std::get<fakehost::Link>(*f->data.find(MATERIAL_BLEND_A_LINK))), s);
	EXPECT_EQ(document.findMaterial(std::get<fakehost::Link>(*s->data.find(MATERIAL_BLEND_A_LINK))), f);
	first->a_mat = first->b_mat = second->a_mat = second->b_mat = nullptr; // break the reference cycle
}

// Covers blend, glossy, thin and wax materials, with one Base as every sub-material. Fields of the
// same kind get separately drawn values, such as r_f and back_roughness in Thin, so a value
// landing in the wrong field fails the comparison.
TEST_F(ImportMaterialTest, TheOtherTypesComeBackThroughTheExport)
{
	std::mt19937 random(2251);
	std::uniform_real_distribution<double> unit(0.05, 0.95);
	Reference<DiffuseMaterial> base = new DiffuseMaterial();
	base->albedo = rgb(unit(random), unit(random), unit(random));
	SceneNodeRef base_node = addMaterial(base, "Base");

	Reference<BlendMaterial> blend = new BlendMaterial();
	const double amount = unit(random);
	blend->blend = new ConstantDisplacementParam(amount);
	blend->a_mat = base_node;
	blend->b_mat = base_node;
	addMaterial(blend, "Blend");

	Reference<GlossyTransparent> glossy = new GlossyTransparent();
	const double roughness = unit(random);
	glossy->exponent = nullptr; // the roughness is taken only without an exponent
	glossy->roughness = new ConstantWavelengthIndependentParam(roughness);
	addMaterial(glossy, "Glossy");

	Reference<DoubleSidedThinMaterial> thin = new DoubleSidedThinMaterial();
	const double r_f = unit(random), thin_ior = 1 + unit(random), back_rough = unit(random);
	thin->r_f = new ConstantWavelengthIndependentParam(r_f);
	thin->back_roughness = new ConstantWavelengthIndependentParam(back_rough);
	thin->ior = thin_ior;
	thin->front_material = base_node;
	thin->back_material = base_node;
	addMaterial(thin, "Thin");

	Reference<FastSSSMaterial> sss = new FastSSSMaterial();
	const double sss_rough = unit(random);
	sss->roughness = new ConstantWavelengthIndependentParam(sss_rough);
	sss->albedo = rgb(unit(random), unit(random), unit(random));
	addMaterial(sss, "Wax");

	ASSERT_TRUE(importNodes());
	// Base is used four times, twice in the blend and twice in the thin material, yet is made
	// once: Base, Blend, Glossy, Thin and Wax are five.
	ASSERT_EQ(document.materials.size(), 5u);

	MaterialRef b = exported("Blend");
	ASSERT_TRUE(b.nonNull());
	ASSERT_EQ(b->getType(), Material::MaterialType_Blend);
	// The blend amount is a displacement parameter, which constantOf doesn't read, so it is cast
	// here.
	auto* blend_amount = dynamic_cast<const ConstantDisplacementParam*>(static_cast<BlendMaterial&>(*b).blend.getPointer());
	ASSERT_TRUE(blend_amount);
	EXPECT_NEAR(blend_amount->value, amount, 1e-9);

	MaterialRef g = exported("Glossy");
	ASSERT_TRUE(g.nonNull());
	ASSERT_EQ(g->getType(), Material::MaterialType_GlossyTransparent);
	EXPECT_NEAR(constantOf(static_cast<GlossyTransparent&>(*g).roughness), roughness, 1e-9);

	MaterialRef t = exported("Thin");
	ASSERT_TRUE(t.nonNull());
	ASSERT_EQ(t->getType(), Material::MaterialType_DoubleSidedThin);
	const auto& th = static_cast<DoubleSidedThinMaterial&>(*t);
	EXPECT_NEAR(constantOf(th.r_f), r_f, 1e-9);
	EXPECT_NEAR(constantOf(th.back_roughness), back_rough, 1e-9);
	EXPECT_NEAR(th.ior, thin_ior, 1e-9);

	MaterialRef w = exported("Wax");
	ASSERT_TRUE(w.nonNull());
	ASSERT_EQ(w->getType(), Material::MaterialType_FastSSS);
	EXPECT_NEAR(constantOf(static_cast<FastSSSMaterial&>(*w).roughness), sss_rough, 1e-9);
}

// Checks the host's parameters directly instead of exporting again, since here the form in which
// they are stored is the point.
TEST_F(ImportMaterialTest, TabulatedValuesAndAbsorptionColours)
{
	Reference<DiffuseTransmitter> m = new DiffuseTransmitter();
	// The range is given in metres, 400e-9 to 700e-9, and the host is expected to hold it in
	// nanometres, 400 and 700.
	Reference<RegularSpectrum> tabulated = new RegularSpectrum(400e-9, 700e-9, Veltra::Vector<double>{ 0.25, 0.5, 1.5 });
	m->albedo = new ConstantWavelengthDependentParam(tabulated);
	Reference<BasicMedium> medium = new BasicMedium();
	medium->absorption_coefficient = new ConstantVolumeParam(new RGBSpectrum(0.2, 0.4, 0.1, 1.0));
	SceneNodeRef medium_node = new SceneNodeMedium(medium);
	medium_node->setName("water");
	root->addNode(medium_node);
	nodes.push_back(medium_node);
	m->internal_medium = medium_node;
	addMaterial(m, "Milk");
	ASSERT_TRUE(importNodes());
	fakehost::Material* host = hostMaterial("Milk");
	ASSERT_TRUE(host);
	const ChannelParamIds ids = spectralChannelIds(CHANNEL_ALBEDO);
	// The values are kept as text with a space after each one, hence the space at the end. The 1.5
	// stays as it is: tabulated values aren't normalised as RGB colours are.
	EXPECT_EQ(host->data.getString(ids.tabulatedValuesId), "0.25 0.5 1.5 ");
	EXPECT_NEAR(host->data.getReal(ids.tabulatedStartId), 400, 1e-9);
	EXPECT_NEAR(host->data.getReal(ids.tabulatedEndId), 700, 1e-9);
	const fakehost::Value* absorption = host->data.find(absorptionCoefficientIds().rgbColourId);
	ASSERT_TRUE(absorption);
	// The host colour is the complement of the absorption: 1 - 0.2 = 0.8, 1 - 0.4 = 0.6 and 1 -
	// 0.1 = 0.9, with the scale at 1.
	EXPECT_NEAR(std::get<fakehost::Vector>(*absorption).x, 0.8, 1e-12);
	EXPECT_NEAR(std::get<fakehost::Vector>(*absorption).y, 0.6, 1e-12);
	EXPECT_NEAR(std::get<fakehost::Vector>(*absorption).z, 0.9, 1e-12);
	EXPECT_DOUBLE_EQ(host->data.getReal(absorptionCoefficientIds().rgbScaleId), 1.0);
	// The medium has to be switched on in the host material too, not just have its values filled
	// in.
	EXPECT_TRUE(host->data.getBool(MATERIAL_HAS_MEDIUM));
}

TEST(ImportMaterialPaths, TexturePathsOfMaterialFiles)
{
	// A path that starts with a slash, or with a drive letter and a backslash, counts as absolute
	// and stays unchanged. Others are joined to the folder of the material file, with backslashes
	// turned into slashes: maps\wood.jpg becomes /d/maps/wood.jpg. A drive letter followed by a
	// forward slash counts as relative, so C:/maps/wood.jpg ends up below /d.
	const struct
	{
		const char* path;
		const char* expected;
	} cases[] = {
		{ "/maps/wood.jpg", "/maps/wood.jpg" },
		{ "C:\\maps\\wood.jpg", "C:\\maps\\wood.jpg" },
		{ "maps\\wood.jpg", "/d/maps/wood.jpg" },
		{ "C:/maps/wood.jpg", "/d/C:/maps/wood.jpg" },
		{ "wood.jpg", "/d/wood.jpg" },
	};
	for(const auto& c : cases)
		EXPECT_EQ(resolveMaterialTexturePath(c.path, "/d"), c.expected) << c.path;
}

} // namespace
