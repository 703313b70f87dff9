/*
 * Tests scene loading from small graphs built in code: the errors a bad graph gives, what a good
 * one leaves in the context and the loader, how materials are registered, and how textures are
 * counted, preloaded and released. Most tests build a Fixture, which holds the loader, its context
 * and the texture server, then call either loadScene for a whole graph or loadMaterial for a
 * single material. Expected error texts are compared word for word, so rewording a loader message
 * means changing it here too. Texture tests write tiny PNG files to a temporary directory.
 */
#include "render/loader/SceneLoader.h"

#include "render/loader/LoaderTestUtils.h"
#include "render/materials/BlendMaterial.h"
#include "render/materials/NullMaterial.h"
#include "render/materials/Diffuse.h"
#include "render/spectral/MatParameter.h"
#include "sdk/SceneNodeCurve1D.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SDKTestUtils.h"
#include "graphics/Map2D.h"

#include <gtest/gtest.h>

#include <functional>

using namespace LoaderTest;
using Veltra::SceneLoaderExcep;

namespace
{

// A node of a kind the renderer does not know (rectangle lights are not rendered).
class RectangleLightNode : public Veltra::SceneNode
{
public:
	RectangleLightNode() : Veltra::SceneNode(Veltra::SceneNodeType_RectangleLight) {}
	// The stubs can stay empty because the load is expected to stop at the node's type.
	Veltra::SceneNodeRef clone() override { return Veltra::SceneNodeRef(); }
	void writeXML(Veltra::OStream&, uint32_t, XMLWriteContext&) override {}
	void visit(SceneNodeVisitContext&) override {}
};

// The name is what lets a test tell which of several cameras the loader took.
Reference<Veltra::SceneNodeCamera> cameraNode(const std::string& name)
{
	Reference<Veltra::SceneNodeCamera> c = new Veltra::SceneNodeCamera();
	c->setName(name);
	return c;
}

// Runs the load and hands back the text of the SceneLoaderExcep it ends with.
std::string loadMessage(Fixture& f, const Reference<Veltra::SceneNodeRoot>& root)
{
	return TestUtils::messageOf<SceneLoaderExcep>([&] { f.loader.loadScene(f.context, root); });
}

} // namespace


TEST(SceneLoader, DefaultMaterialIsGreyDiffuseWithoutIdentity)
{
	Fixture f;
	const Diffuse* d = dynamic_cast<const Diffuse*>(f.loader.default_material.getPointer());
	ASSERT_NE(d, nullptr);
	// The highest 32-bit value and a mask index of -1 mark a material that belongs to no scene
	// node and no mask.
	EXPECT_EQ(d->uid, 0xFFFFFFFFu);
	EXPECT_EQ(d->material_mask_index, -1);
	const Colour4f c = d->getAlbedoParam()->getConstantRGB();
	// The grey is 0.8 taken to linear with a gamma of 2.2, about 0.612, and is the same in all
	// three channels.
	EXPECT_NEAR(c[0], std::pow(0.8f, 2.2f), 1e-6f);
	EXPECT_FLOAT_EQ(c[1], c[0]);
	EXPECT_FLOAT_EQ(c[2], c[0]);
}


// Each graph fails with the first error the load meets: nodes are loaded before the camera
// and tone-mapping checks, and the camera check comes first.
TEST(SceneLoader, BadGraphsFailWithTheFirstErrorInLoadOrder)
{
	struct Case
	{
		const char* name;
		std::function<void(Veltra::SceneNodeRoot&)> build;
		std::string message;
	};
	// The first two cases differ only in the tone-mapping node, yet both report the camera: that
	// fixes the order of the two checks. The light, curve and model cases have neither camera nor
	// tone mapping and still report their own node, so nodes must load before both checks.
	const std::vector<Case> cases = {
		{ "empty", [](Veltra::SceneNodeRoot&) {}, "No camera was found in the scene." },
		{ "tone mapping only", [](Veltra::SceneNodeRoot& r) { r.addNode(new Veltra::SceneNodeTonemapping()); },
			"No camera was found in the scene." },
		{ "camera only", [](Veltra::SceneNodeRoot& r) { r.addNode(cameraNode("c")); }, "No tone mapping settings were found in the scene." },
		{ "rectangle light", [](Veltra::SceneNodeRoot& r) { r.addNode(new RectangleLightNode()); }, "Unknown node type: 9" },
		{ "curve node", [](Veltra::SceneNodeRoot& r) { r.addNode(new Veltra::SceneNodeCurve1D(Veltra::Vector<float>(), Veltra::Vector<float>())); },
			"Unknown node type: 16" },
		{ "model before the checks", [](Veltra::SceneNodeRoot& r) {
			Reference<Veltra::SceneNodeMesh> mesh = new Veltra::SceneNodeMesh();
			r.addNode(mesh);
			Reference<Veltra::SceneNodeModel> m = new Veltra::SceneNodeModel();
			m->setName("teapot");
			m->geometry = mesh;
			r.addNode(m); },
			"Model 'teapot' does not have any keyframes. At least one keyframe is required." },
	};
	for(const Case& c : cases)
	{
		// A new fixture for each case keeps what a failed load left behind out of the next one.
		Fixture f;
		Reference<Veltra::SceneNodeRoot> root = new Veltra::SceneNodeRoot();
		c.build(*root);
		EXPECT_EQ(loadMessage(f, root), c.message) << c.name;
	}

	// A null root cannot go through the table, whose cases all build on a real root.
	Fixture f;
	EXPECT_EQ(loadMessage(f, Reference<Veltra::SceneNodeRoot>()), "Internal error: Invalid scene root.");
}


TEST(SceneLoader, LoadsAGraphOfPassiveNodesAndTakesTheLastCamera)
{
	Fixture f;
	Reference<Veltra::SceneNodeRoot> root = new Veltra::SceneNodeRoot();
	// Two cameras with different names, one at each end of the list, show that the later one wins
	// and that the nodes between them do not disturb the choice.
	root->addNode(cameraNode("first"));
	root->addNode(Veltra::SceneNodeRenderSettings::getDefaults());
	root->addNode(new Veltra::SceneNodeTonemapping());
	root->addNode(diffuseNode("grey", rgbParam(0.5, 0.5, 0.5)));
	Reference<Veltra::SceneNodeMesh> mesh = new Veltra::SceneNodeMesh();
	mesh->mesh = SDKTestUtils::makeTriangleMesh();
	root->addNode(mesh);
	root->addNode(cameraNode("second"));

	f.loader.loadScene(f.context, root);
	// The asserts stop the test here, as the next line would otherwise read through a null
	// pointer.
	ASSERT_NE(f.context.camera_node, nullptr);
	EXPECT_EQ(f.context.camera_node->getName().str(), "second");
	ASSERT_NE(f.context.tonemapping_node, nullptr);
	ASSERT_TRUE(f.context.render_settings_node.nonNull());
	EXPECT_NE(f.context.render_settings_node.getPointer(), root->getRenderSettings().getPointer()); // a copy
	EXPECT_TRUE(f.world.objects.empty());
	EXPECT_TRUE(f.loader.materials_by_uid.empty()); // materials load when referred to
	EXPECT_GE(f.loader.load_time, 0.0);
}


TEST(SceneLoader, MaterialMaskNamesAndRegistration)
{
	Fixture f;
	Reference<Veltra::SceneNodeRoot> root = new Veltra::SceneNodeRoot();
	Reference<Veltra::SceneNodeMaterial> a = diffuseNode("a", rgbParam(0.2, 0.2, 0.2));
	Reference<Veltra::SceneNodeMaterial> b = diffuseNode("b", rgbParam(0.2, 0.2, 0.2));
	a->material->mask_name = "glass";
	b->material->mask_name = "floor";
	root->addNode(a);
	root->addNode(b);
	// The index must exist before materials with mask names are loaded: a name it does not hold
	// makes loadMaterial throw, as the last material below shows.
	f.loader.buildMaterialMaskIndex(*root);

	const Veltra::Vector<Veltra::String> names = root->getMaterialMaskNames();
	ASSERT_EQ(names.size(), 2u);
	// The order of the names is not assumed. The expected index is read from the list itself,
	// which the size check above has shown to hold two entries.
	const int32_t floor_index = names[0].str() == "floor" ? 0 : 1;
	const Reference<Material> mb = f.loader.loadMaterial(b->material, f.context, b->getUID().value(), true);
	EXPECT_EQ(mb->material_mask_index, floor_index);
	EXPECT_EQ(mb->uid, b->getUID().value());
	EXPECT_EQ(mb->scene_name, "b"); // for messages that name it as the scene does
	// Material a is in the same graph and the same mask index but was never passed to
	// loadMaterial, so building the index alone registers nothing.
	EXPECT_TRUE(f.loader.isMaterialLoaded(b->getUID().value()));
	EXPECT_FALSE(f.loader.isMaterialLoaded(a->getUID().value()));

	// Reloading under the same UID replaces the registered material.
	const Reference<Material> mb2 = f.loader.loadMaterial(b->material, f.context, b->getUID().value(), true);
	EXPECT_EQ(f.loader.materials_by_uid[b->getUID().value()].getPointer(), mb2.getPointer());

	// This node is not part of the root that the index was built from, so its mask name cannot be
	// found.
	Reference<Veltra::SceneNodeMaterial> c = diffuseNode("c", rgbParam(0.2, 0.2, 0.2));
	c->material->mask_name = "unknown";
	EXPECT_EQ(TestUtils::messageOf<SceneLoaderExcep>([&] { f.loader.loadMaterial(c->material, f.context, 77, true); }),
		"Found material mask name that wasn't in set of mask names");

	// A null material is not an error: the result is null as well.
	EXPECT_TRUE(f.loader.loadMaterial(Reference<Veltra::Material>(), f.context, 5, true).isNull());
}


TEST(SceneLoader, SunSkyMaterialFailsToLoad)
{
	Fixture f;
	Reference<Veltra::Material> sun_sky = new Veltra::SunSkyMaterial();
	sun_sky->name = "sky";
	EXPECT_EQ(TestUtils::messageOf<SceneLoaderExcep>([&] { f.loader.loadMaterial(sun_sky, f.context, 1, true); }), "Failed to load material sky.");

}


TEST(SceneLoader, DiffuseShadowCatcherAndWrappedParameterErrors)
{
	Fixture f;
	Reference<Veltra::SceneNodeMaterial> node = diffuseNode("catcher", rgbParam(0.9, 0.1, 0.1));
	// The material is a strong red, 0.9 against 0.1, but as a shadow catcher it must come out with
	// 0.5 in both channels checked, so its own colour is dropped.
	node->material->shadow_catcher = true;
	const Reference<Material> m = f.loader.loadMaterial(node->material, f.context, 3, true);
	EXPECT_TRUE(m->shadow_catcher);
	const Colour4f c = m->getAlbedoParam()->getConstantRGB();
	EXPECT_NEAR(c[0], 0.5f, 1e-3f);
	EXPECT_NEAR(c[1], 0.5f, 1e-3f);

	Veltra::Texture t = uvTexture("x.png");
	t.tex_coord_generation = Veltra::TexCoordGeneratorRef();
	Reference<Veltra::SceneNodeMaterial> bad = diffuseNode("broken", new Veltra::TextureWavelengthDependentParam(t));
	// The wording differs from the one loadTexture uses for a null generator, so this error is
	// raised elsewhere. The wrapper adds its own full stop after that of the inner message, hence
	// the two dots at the end.
	EXPECT_EQ(TestUtils::messageOf<SceneLoaderExcep>([&] { f.loader.loadMaterial(bad->material, f.context, 4, true); }),
		"Error while loading diffuse material 'broken': Texture tex_coord_generation was null..");
}


namespace
{

// One material node using the file as roughness-like scalar (bump) and one using it as colour.
struct TextureUseScene
{
	// No model refers to either material, so loading this scene counts and preloads the textures
	// without building the materials that would take them.
	explicit TextureUseScene(const std::string& scalar_path, const std::string& colour_path)
	:	root(new Veltra::SceneNodeRoot())
	{
		root->addNode(cameraNode("c"));
		root->addNode(new Veltra::SceneNodeTonemapping());
		Reference<Veltra::SceneNodeMaterial> bumpy = diffuseNode("bumpy", rgbParam(0.5, 0.5, 0.5));
		bumpy->material->displacement = new Veltra::TextureDisplacementParam(uvTexture(scalar_path));
		root->addNode(bumpy);
		Reference<Veltra::SceneNodeMaterial> coloured = diffuseNode("coloured", new Veltra::TextureWavelengthDependentParam(uvTexture(colour_path)));
		root->addNode(coloured);
	}
	Reference<Veltra::SceneNodeRoot> root;
};

} // namespace


TEST(SceneLoader, ScalarCopiesOnlyForTexturesUsedOnlyAsScalarsWithoutCompression)
{
	TestUtils::TempDir dir;
	const std::string scalar_png = dir.file("scalar.png"), colour_png = dir.file("colour.png");
	// The scalar file has four channels and the colour file three. A scalar copy therefore has
	// several channels to be reduced from.
	writePNG(scalar_png, 4, 4, { 10, 20, 30, 255 });
	writePNG(colour_png, 4, 4, { 10, 20, 30 });

	for(const bool compress : { false, true })
	{
		Fixture f;
		f.context.compress_textures = compress;
		TextureUseScene scene(scalar_png, colour_png);
		f.loader.loadScene(f.context, scene.root);

		// Records are filed under the server's key and not the plain path. Using at() makes a
		// missing record fail the test, where operator[] would add an empty one.
		const TextureUseRecord& s = f.loader.texture_use.at(f.server().keyForPath(scalar_png));
		EXPECT_EQ(s.scalar_uses, 1);
		EXPECT_EQ(s.colour_uses, 0);
		// The copy is made without compression and left out with it, while the use counts are the
		// same in both runs.
		EXPECT_EQ(s.has_scalar_version, !compress);
		const TextureUseRecord& c = f.loader.texture_use.at(f.server().keyForPath(colour_png));
		EXPECT_EQ(c.colour_uses, 1);
		EXPECT_FALSE(c.has_scalar_version);

		// Nothing took the preloaded images or the copy: the cache is empty after the load.
		EXPECT_EQ(f.server().size(), 0u);
	}
}


TEST(SceneLoader, UnusedPreloadedTexturesGoButHeldOnesStay)
{
	TestUtils::TempDir dir;
	const std::string a = dir.file("a.png"), b = dir.file("b.png");
	writePNG(a, 2, 2, { 1, 2, 3 });
	writePNG(b, 2, 2, { 1, 2, 3 });

	Fixture f;
	// This reference has to be taken before the load and outlive it. It is what keeps b in the
	// server: the test above shows that a colour texture nobody holds is dropped.
	const Reference<Map2D> held = f.server().getTexture(b, "");
	TextureUseScene scene(a, b);
	f.loader.loadScene(f.context, scene.root);
	EXPECT_FALSE(f.server().isTextureLoaded(f.server().keyForPath(a)));
	EXPECT_TRUE(f.server().isTextureLoaded(f.server().keyForPath(b)));
}


TEST(SceneLoader, AlphaCutoutNeedsTransparency)
{
	TestUtils::TempDir dir;
	const std::string opaque = dir.file("opaque.png"), holes = dir.file("holes.png"), rgb = dir.file("rgb.png");
	// Three cases of alpha: present but full, present and zero, and not present at all. Only the
	// second may lead to a cut-out.
	writePNG(opaque, 2, 2, { 200, 100, 50, 255 });
	writePNG(holes, 2, 2, { 200, 100, 50, 0 });
	writePNG(rgb, 2, 2, { 200, 100, 50 });

	Fixture f;
	for(const std::string& path : { opaque, rgb })
	{
		Reference<Veltra::SceneNodeMaterial> node = diffuseNode("m", new Veltra::TextureWavelengthDependentParam(uvTexture(path)));
		const Reference<Material> m = f.loader.loadMaterial(node->material, f.context, 1, true);
		EXPECT_NE(dynamic_cast<Diffuse*>(m.getPointer()), nullptr) << path;
	}
	// Transparency cuts holes: a blend of a null material and the material, by the alpha channel.
	Reference<Veltra::SceneNodeMaterial> node = diffuseNode("leaf", new Veltra::TextureWavelengthDependentParam(uvTexture(holes)));
	// The last argument allows the cut-out; the final check passes false for the same node.
	const Reference<Material> cut = f.loader.loadMaterial(node->material, f.context, 1, true);
	const BlendMaterial* blend = dynamic_cast<const BlendMaterial*>(cut.getPointer());
	ASSERT_NE(blend, nullptr);
	EXPECT_NE(dynamic_cast<const NullMaterial*>(blend->a.getPointer()), nullptr);
	EXPECT_NE(dynamic_cast<const Diffuse*>(blend->b.getPointer()), nullptr);
	// Every texel of the file has alpha 0, so the blend factor is 0 wherever it is evaluated.
	EXPECT_EQ(blend->blend->evalAtUV(Vec2f(0.25f, 0.75f)), 0.f);
	// The registry must hold the outer blend and not the diffuse material inside it, or objects
	// that look the material up would lose their holes.
	EXPECT_EQ(f.loader.materials_by_uid.at(1).getPointer(), cut.getPointer());
	// Without the cut-out the material loads.
	EXPECT_TRUE(f.loader.loadMaterial(node->material, f.context, 1, false).nonNull());
}
