// The scene's background from the render settings' mode: white without settings, sun and sky
// turned by the sun object, the background material with its emission scale, their sum, none;
// and the frame's one exit-portal material.
#include "exporters/cveltra/source/SceneExport/VeltraSceneExporter.h"

#include "exporters/cveltra/fakehost/HostMaterials.h"
#include "exporters/cveltra/source/SceneExport/ExportGeometry.h"
#include "exporters/cveltra/source/SceneExport/ExportSceneSettings.h"
#include "exporters/cveltra/source/tag/myexitportal.h"
#include "exporters/cveltra/source/testsupport/BackgroundMaterial.h"
#include "exporters/cveltra/source/testsupport/HostCameraRays.h"
#include "exporters/cveltra/source/testsupport/ShaderHostFixture.h"
#include "exporters/cveltra/source/videopost/VeltraRenderSettings.h"
#include "scene_io/SceneParser.h"
#include "sdk/SceneNodeBackgroundSettings.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/Spectrum.h"
#include "core/FileUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using fakehost::Vector;

namespace
{

// The host's null object: a placement only, what a user links as the sun.
constexpr int32_t NULL_OBJECT = 5140;

// Calls exportBackground directly on a hand-made frame, without a whole scene export. The frame
// points at the settings member, so a test changes settings between calls and the next export sees
// the new values.
class ExportBackgroundTest : public ShaderHostTest
{
protected:
	void SetUp() override
	{
		ShaderHostTest::SetUp();
		settings.set(RS_LIGHT_LAYER_COUNT, (int64_t)4);
		frame = std::make_unique<ExportFrame>(&document, dir.file("scene.vls"), 0, 0, 8, 8, -1.0, false, false);
		frame->settings = &settings;
		// A whole export is not run here, so the exporter's document is set by hand;
		// exportBackground looks up the linked material in it.
		exporter.document = &document;
	}

	// The background of a new settings node for the frame; its result in exported.
	Reference<Veltra::SceneNodeBackgroundSettings> background(bool& exported)
	{
		// A new node for each call, so that nothing left by an earlier export can pass for the
		// result of this one. The nodes pile up in the frame's scene root.
		Reference<Veltra::SceneNodeBackgroundSettings> b = new Veltra::SceneNodeBackgroundSettings();
		frame->sceneRoot->addNode(b);
		exported = exporter.exportBackground(*b, *frame);
		return b;
	}
	// The first node of that name in the root's table, or null. The caller gets a bare pointer
	// that is good only while the root holds the node.
	Veltra::SceneNode* nodeNamed(const std::string& name) const
	{
		for(auto& entry : frame->sceneRoot->getUIDTable())
			if(entry.second->getName().toStdString() == name)
				return entry.second.getPointer();
		return nullptr;
	}

	TestUtils::TempDir dir;
	fakehost::Container settings;
	// Declared after settings, and so destroyed before the container it points to.
	std::unique_ptr<ExportFrame> frame;
	VeltraSceneExporter exporter{ fakehost::BUILDFLAGS_EXTERNALRENDERER, false, nullptr };
};

// The value of a constant, uniform spectrum. A null parameter or another kind gives -1, which
// differs from the values expected in these tests; the casts pass null through.
double uniformValue(const Veltra::WavelengthDependentParamRef& p)
{
	auto* c = dynamic_cast<const Veltra::ConstantWavelengthDependentParam*>(p.getPointer());
	auto* u = c ? dynamic_cast<const Veltra::UniformSpectrum*>(c->spectrum.getPointer()) : nullptr;
	return u ? u->value : -1;
}

TEST_F(ExportBackgroundTest, WithoutRenderSettingsAUniformWhiteEmitter)
{
	// Null settings, unlike an empty container, select the white environment.
	frame->settings = nullptr;
	bool exported = false;
	auto b = background(exported);
	EXPECT_TRUE(exported);
	auto* white = dynamic_cast<const Veltra::DiffuseMaterial*>(b->background_material.getPointer());
	ASSERT_TRUE(white);
	EXPECT_TRUE(white->albedo.isNull());
	EXPECT_EQ(uniformValue(white->base_emission), 1.0);
}

TEST_F(ExportBackgroundTest, SunAndSkyTakeTheSettingsAndShineAlongTheSunObjectsZAxis)
{
	settings.set(RS_BACKGROUND, (int64_t)RS_BACKGROUND_SUN_SKY);
	settings.set(RS_TURBIDITY, 3.5);
	settings.setBool(RS_EXTRA_ATMOSPHERIC, true);
	settings.setBool(RS_CAPTURED_SKY, false);
	settings.set(RS_SUN_LAYER, (int64_t)2);
	settings.set(RS_SKY_LAYER, (int64_t)3);
	frame->mapLightLayer(1); // takes index 0
	bool exported = false;
	auto b = background(exported);
	EXPECT_TRUE(exported);
	auto* s = dynamic_cast<const Veltra::SunSkyMaterial*>(b->background_material.getPointer());
	ASSERT_TRUE(s);
	for(double c : s->sundir)
		EXPECT_EQ(c, 1.0); // no sun object
	EXPECT_EQ(s->turbidity, 3.5);
	EXPECT_TRUE(s->extra_atmospheric);
	EXPECT_TRUE(s->enable_sky);
	// Host layer 1 already holds index 0, so layers 2 and 3 get 1 and 2 in the order they are
	// mapped. The results differ from the host's numbers, so a layer copied without mapping would
	// fail here.
	EXPECT_EQ(s->sun_layer, 1);
	EXPECT_EQ(s->sky_layer, 2);
	EXPECT_EQ(s->model.toStdString(), "original");
	settings.setBool(RS_CAPTURED_SKY, true);
	// The cast to a reference throws on another material type, so a wrong kind of background fails
	// the test instead of being read.
	EXPECT_EQ(dynamic_cast<const Veltra::SunSkyMaterial&>(*background(exported)->background_material).model.toStdString(), "captured-simulation");

	// The sun object pointing straight down: the sun overhead in the renderer's axes.
	auto sun = fakehost::makeObject(NULL_OBJECT, "Sun");
	// The exporter reads the global matrix and nothing evaluates the document in this test, so the
	// global axes are written directly.
	sun->globalMatrix.v2 = { 0, 0, 1 };
	sun->globalMatrix.v3 = { 0, -1, 0 };
	// The sun link is resolved in the frame's document, so the object has to be added there to be
	// found.
	document.addObject(sun);
	settings.set(RS_SUN_OBJECT, fakehost::linkTo(sun.get()));
	{
		// d refers into the material after the returned reference has gone; the scene root, to
		// which background() added the node, keeps it alive. Negating the zeros of (0, -1, 0)
		// gives -0.0, which still compares equal to 0.0.
		const auto& d = dynamic_cast<const Veltra::SunSkyMaterial&>(*background(exported)->background_material).sundir;
		EXPECT_EQ(d[0], 0.0);
		EXPECT_EQ(d[1], 0.0);
		EXPECT_EQ(d[2], 1.0);
	}
	// Random orientations: the object's -z axis with the second and third axes swapped.
	std::mt19937 random(1301);
	std::uniform_real_distribution<double> angle(-M_PI, M_PI);
	for(int i = 0; i < 20; ++i)
	{
		// The pitch is halved to stay within a quarter turn either way, while heading and bank
		// cover the full circle. The fixed seed repeats the same draws on each run.
		const double a = angle(random), e = angle(random) / 2, r = angle(random);
		// Heading a, pitch e and bank r.
		const Vector z{ std::cos(e) * std::sin(a), -std::sin(e), std::cos(e) * std::cos(a) };
		// x0 is level and at right angles to z: their product is cos(e) (cos(a) sin(a) - sin(a)
		// cos(a)) = 0. y0 is the cross product of z and x0 and completes the axes before the bank.
		const Vector x0{ std::cos(a), 0, -std::sin(a) };
		const Vector y0{ z.y * x0.z - z.z * x0.y, z.z * x0.x - z.x * x0.z, z.x * x0.y - z.y * x0.x };
		// Bank and position vary although the sun's direction comes from v3 alone: neither may
		// change the result. The bank turns v1 from x0 towards y0 by the angle r.
		sun->globalMatrix.v1 = { std::cos(r) * x0.x + std::sin(r) * y0.x, std::cos(r) * x0.y + std::sin(r) * y0.y, std::cos(r) * x0.z + std::sin(r) * y0.z };
		sun->globalMatrix.v3 = z;
		sun->globalMatrix.off = { angle(random) * 100, 50, 7 };
		const auto& d = dynamic_cast<const Veltra::SunSkyMaterial&>(*background(exported)->background_material).sundir;
		EXPECT_NEAR(d[0], -z.x, 1e-12);
		EXPECT_NEAR(d[1], -z.z, 1e-12);
		EXPECT_NEAR(d[2], -z.y, 1e-12);
	}
}

TEST_F(ExportBackgroundTest, BackgroundMaterialNeedsAnEmittingPluginMaterial)
{
	settings.set(RS_BACKGROUND, (int64_t)RS_BACKGROUND_MATERIAL);
	fakehost::Material* sky = makeUniformBackgroundMaterial(document, 2.5);
	ASSERT_TRUE(sky);
	settings.set(RS_BACKGROUND_MATERIAL_LINK, fakehost::Link{ sky->marker });
	bool exported = false;
	auto b = background(exported);
	EXPECT_TRUE(exported);
	auto* m = dynamic_cast<const Veltra::DiffuseMaterial*>(b->background_material.getPointer());
	ASSERT_TRUE(m);
	EXPECT_EQ(m->name.toStdString(), "background_material");
	EXPECT_EQ(uniformValue(m->base_emission), 2.5);
	// The material's own scale switch is still off, so no scale is exported.
	EXPECT_TRUE(b->emission_scale.isNull());
	// Its emission scale, when the material's is on.
	sky->data.setBool(MATERIAL_EMISSION_SCALE_ON, true);
	sky->data.set(MATERIAL_EMISSION_SCALE_VALUE, 40.0);
	b = background(exported);
	ASSERT_TRUE(b->emission_scale.nonNull());
	EXPECT_EQ(b->emission_scale->value, 40.0);
	// The scale names no material node, because in this mode the material is the background
	// itself.
	EXPECT_TRUE(b->emission_scale->material.isNull());

	// Unusable: its emission off, a standard material, no link. No background then.
	std::shared_ptr<fakehost::Material> standard = fakehost::makeStandardMaterial("Standard");
	// The standard material is entered in the document so that its link does resolve; the export
	// must then reject it for its type, not for a missing target.
	standard->document = &document;
	document.materials.push_back(standard);
	// Each round has one cause of failure: 0 turns the emission off, 1 links the standard
	// material, 2 links nothing. The emission is on again in rounds 1 and 2, so it can't be what
	// fails there.
	for(int unusable = 0; unusable < 3; ++unusable)
		for(int32_t mode : { RS_BACKGROUND_MATERIAL, RS_BACKGROUND_BOTH })
		{
			SCOPED_TRACE(std::to_string(unusable) + " in mode " + std::to_string(mode));
			settings.set(RS_BACKGROUND, (int64_t)mode);
			sky->data.setBool(channelEnableId(CHANNEL_EMISSION), unusable != 0);
			settings.set(RS_BACKGROUND_MATERIAL_LINK, unusable == 1 ? fakehost::Link{ standard->marker } : unusable == 2 ? fakehost::Link() : fakehost::Link{ sky->marker });
			b = background(exported);
			EXPECT_FALSE(exported);
			// This holds in the summed mode too: the sun and sky must not remain as a background
			// on their own.
			EXPECT_TRUE(b->background_material.isNull());
		}
}

TEST_F(ExportBackgroundTest, BothSumTheSunAndSkyAndTheBackgroundMaterialByTheirWeights)
{
	settings.set(RS_BACKGROUND, (int64_t)RS_BACKGROUND_BOTH);
	settings.set(RS_SUN_SKY_WEIGHT, 0.3);
	settings.set(RS_BACKGROUND_WEIGHT, 0.7);
	settings.set(RS_TURBIDITY, 2.2);
	fakehost::Material* sky = makeUniformBackgroundMaterial(document, 1.5);
	settings.set(RS_BACKGROUND_MATERIAL_LINK, fakehost::Link{ sky->marker });
	makeDefaultMaterials(*frame);
	bool exported = false;
	auto b = background(exported);
	EXPECT_TRUE(exported);
	auto* sum = dynamic_cast<const Veltra::SumMaterial*>(b->background_material.getPointer());
	ASSERT_TRUE(sum);
	ASSERT_EQ(sum->mats.size(), 2u);
	ASSERT_EQ(sum->weights.size(), 2u);
	// Compared by address: the sum must refer to the very nodes that were added to the scene root,
	// not to copies.
	EXPECT_EQ(sum->mats[0].getPointer(), nodeNamed("Sun material"));
	EXPECT_EQ(sum->mats[1].getPointer(), nodeNamed("Background material"));
	EXPECT_TRUE(dynamic_cast<const Veltra::SunSkyMaterial*>(dynamic_cast<Veltra::SceneNodeMaterial&>(*sum->mats[0]).material.getPointer()));
	auto* converted = dynamic_cast<const Veltra::DiffuseMaterial*>(dynamic_cast<Veltra::SceneNodeMaterial&>(*sum->mats[1]).material.getPointer());
	ASSERT_TRUE(converted);
	EXPECT_EQ(uniformValue(converted->base_emission), 1.5);
	// The weights follow the order of mats: 0.3 for the sun and sky, 0.7 for the background
	// material.
	EXPECT_EQ(dynamic_cast<const Veltra::ConstantDisplacementParam&>(*sum->weights[0]).value, 0.3);
	EXPECT_EQ(dynamic_cast<const Veltra::ConstantDisplacementParam&>(*sum->weights[1]).value, 0.7);

	// The scene with the sum as its background is read back.
	const std::string path = dir.file("scene.vls");
	frame->sceneRoot->writeToXMLFile(path, false, nullptr);
	// Turns an exception of the parser into a failure that shows the written scene, which the
	// temporary directory would not keep.
	try
	{
		Reference<Veltra::SceneNodeRoot> read = SceneParser().parseSceneFile(path, std::vector<std::string>{ dir.path() }, "");
		ASSERT_TRUE(read.nonNull() && read->getBackgroundSettings().nonNull());
		auto* back = dynamic_cast<const Veltra::SumMaterial*>(read->getBackgroundSettings()->background_material.getPointer());
		ASSERT_TRUE(back);
		// The parts may come back as uids or as resolved nodes; either list shows that the sum did
		// not lose them all.
		EXPECT_EQ(back->mat_uids.size() + back->mats.size() > 0, true);
	}
	catch(const std::exception& e)
	{
		FAIL() << e.what() << "\n" << FileUtils::readEntireFile(path);
	}
}

TEST_F(ExportBackgroundTest, NoneClearsAndAnUnknownModeLeavesTheBackground)
{
	// Made here and not by background(), since the test needs a material in place before the
	// export.
	Reference<Veltra::SceneNodeBackgroundSettings> b = new Veltra::SceneNodeBackgroundSettings();
	// The reference keeps the first material alive, so its address can't be reused and the
	// comparison below proves that it was left alone.
	const Veltra::MaterialRef before = new Veltra::DiffuseMaterial();
	b->background_material = before;
	settings.set(RS_BACKGROUND, (int64_t)0);
	EXPECT_TRUE(exporter.exportBackground(*b, *frame));
	EXPECT_EQ(b->background_material.getPointer(), before.getPointer());
	settings.set(RS_BACKGROUND, (int64_t)RS_BACKGROUND_NONE);
	EXPECT_TRUE(exporter.exportBackground(*b, *frame));
	EXPECT_TRUE(b->background_material.isNull());
}

TEST_F(ExportBackgroundTest, ExitPortalObjectsOfAFrameShareOneNode)
{
	for(const char* name : { "Window", "Door", "Skylight" })
	{
		auto portal = polygonBox(name, 50);
		portal->addTag(EXIT_PORTAL_TAG_ID)->data.setBool(EXIT_PORTAL_ACTIVE, true);
		document.addObject(portal);
	}
	// A separate exporter runs the whole scene export, because the sharing of one portal node
	// shows only across several objects of a frame.
	VeltraSceneExporter scene_exporter(fakehost::BUILDFLAGS_EXTERNALRENDERER, false, nullptr);
	Reference<Veltra::SceneNodeRoot> root =
		scene_exporter.exportScene(&document, 0, 0, 25, false, false, 1, dir.file("portals.vls"), "", 8, 8, false, false, nullptr, nullptr, -1);
	ASSERT_TRUE(root.nonNull());
	std::vector<const Veltra::SceneNode*> portals;
	std::vector<const Veltra::SceneNodeModel*> models;
	for(auto& entry : root->getUIDTable())
	{
		if(entry.second->getName().toStdString() == "Exit Portal")
			portals.push_back(entry.second.getPointer());
		if(auto* model = dynamic_cast<const Veltra::SceneNodeModel*>(entry.second.getPointer()))
			models.push_back(model);
	}
	// One model for each of the three portal objects. The two assertions guard the loop below,
	// which reads portals[0].
	ASSERT_EQ(models.size(), 3u);
	ASSERT_FALSE(portals.empty());
	for(const Veltra::SceneNodeModel* model : models)
		for(const auto& m : model->materials)
			EXPECT_EQ(m.getPointer(), portals[0]);
	EXPECT_EQ(portals.size(), 1u);
}

} // namespace
