// The material bake on a polygon object with a texture tag of the plug-in's material: the
// dialog's check boxes and settings, the files baked through the object's UVs by the stand-in
// host's texture baking, the clone that loads them, the undo step of the preparation, and what
// goes wrong (no path, no UVs, files that cannot be saved).

#include "exporters/cveltra/source/command/bakeMaterialCommand.h"
#include "exporters/cveltra/source/command/SceneCommands.h"

#include "exporters/cveltra/fakehost/Geometry.h"
#include "exporters/cveltra/fakehost/HostImages.h"
#include "exporters/cveltra/fakehost/HostUndo.h"
#include "exporters/cveltra/fakehost/Selection.h"
#include "exporters/cveltra/fakehost/ShaderData.h"
#include "exporters/cveltra/fakehost/TextureBake.h"
#include "exporters/cveltra/source/ChannelParamIds.h"
#include "exporters/cveltra/source/PluginStart.h"
#include "exporters/cveltra/source/shader/CustomVeltraMaterial.h"
#include "exporters/cveltra/source/shader/vslshader.h"
#include "exporters/cveltra/source/SceneExport/ExportRenderQueue.h"
#include "exporters/cveltra/source/SceneExport/VeltraSceneExporter.h"
#include "exporters/cveltra/source/testsupport/HostCameraRays.h"
#include "graphics/EXRCodec.h"
#include "sdk_client/testsupport/RunCommand.h"
#include "core/TestUtils.h"
#include "graphics/ImageMap.h"
#include "graphics/JPEGCodec.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

namespace
{

using fakehost::Vector;

// A plug-in shader giving a linear gradient over its coordinates: (u, v, 0.5).
struct GradientShader : fakehost::ShaderPlugin
{
	bool initRender(fakehost::Shader&, const fakehost::Document&) override { return true; }
	Vector sample(fakehost::Shader&, double u, double v) override { return Vector{ u, v, 0.5 }; }
	void freeRender(fakehost::Shader&) override {}
};

constexpr int32_t RES_X = 40, RES_Y = 20;

class BakeMaterialTest : public testing::Test
{
protected:
	// Also run again by tests of several cases: the document starts over.
	void SetUp() override
	{
		document.objects.clear();
		document.materials.clear();
		document.history.reset();
		document.selection.reset();
		document.parameters = fakehost::Container();
		fakehost::state().reset();
		fakehost::resetImageState();
		fakehost::resetTextureBakeState();
		fakehost::resetMaterialUpdates();
		fakehost::state().strings = { { 10025, "Veltra Material" } };
		ASSERT_TRUE(registerVeltraMaterial());
		// Two quads side by side, 200 x 100 units in the XY plane, mapped onto the whole UV square.
		auto o = fakehost::makeObject(fakehost::OBJECT_POLYGON, "Board");
		o->points = { { 0, 0, 0 }, { 100, 0, 0 }, { 200, 0, 0 }, { 0, 100, 0 }, { 100, 100, 0 }, { 200, 100, 0 } };
		o->polygons = { { 0, 1, 4, 3 }, { 1, 2, 5, 4 } };
		object = document.addObject(o);
		uvw = object->addTag(fakehost::TAG_UVW);
		uvw->uvw = { { Vector{ 0, 1, 0 }, Vector{ 0.5, 1, 0 }, Vector{ 0.5, 0, 0 }, Vector{ 0, 0, 0 } },
			{ Vector{ 0.5, 1, 0 }, Vector{ 1, 1, 0 }, Vector{ 1, 0, 0 }, Vector{ 0.5, 0, 0 } } };
		material = document.createMaterial(VELTRA_MATERIAL_ID, "Wood");
		ASSERT_NE(material, nullptr);
		material->data.set(MATERIAL_TYPE_ID, (int64_t)MATERIAL_DIFFUSE);
		object->addTag(fakehost::TAG_PHONG);
		tag = object->addTag(fakehost::TAG_TEXTURE);
		tag->material = material;
		tag->data.set(fakehost::TEXTURE_PROJECTION, (int64_t)fakehost::PROJECTION_UVW);
		fakehost::selectTag(document, tag);
	}

	// The channel holds a gradient shader (or one of the type) and is switched on.
	fakehost::Shader* giveShader(BakeChannelIndex channel, int32_t type = 5825)
	{
		const BakeChannel& c = bakeChannels()[channel];
		auto s = fakehost::makeShader(type);
		if(type == 5825)
			s->plugin = &gradient;
		fakehost::Shader* inserted = material->insertShader(s);
		material->data.set(c.link, fakehost::linkTo(inserted));
		material->data.setBool(c.enable, true);
		return inserted;
	}

	std::unique_ptr<BakeMaterialDialog> openDialog()
	{
		auto dialog = std::make_unique<BakeMaterialDialog>(&document, tag, object, material);
		EXPECT_TRUE(dialog->createLayout());
		EXPECT_TRUE(dialog->initValues());
		return dialog;
	}
	// Presses "Bake Shaders" with the path and size, waits for the thread and lets the timer
	// collect it.
	void bake(BakeMaterialDialog& dialog, const std::string& path)
	{
		dialog.setText(BakeDialogId::PATH, path);
		dialog.setNumber(BakeDialogId::RES_X, RES_X, 1);
		dialog.setNumber(BakeDialogId::RES_Y, RES_Y, 1);
		ASSERT_TRUE(dialog.command(BakeDialogId::BAKE_BUTTON));
		ASSERT_TRUE(dialog.thread);
		EXPECT_FALSE(dialog.isEnabled(BakeDialogId::BAKE_BUTTON));
		EXPECT_EQ(dialog.timerMilliseconds(), 250u);
		while(dialog.thread->isRunning())
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		// Finished but not collected: closing is refused.
		EXPECT_FALSE(dialog.askClose());
		dialog.timer();
		EXPECT_FALSE(dialog.thread);
		EXPECT_TRUE(dialog.isClosed());
		EXPECT_EQ(dialog.title, "Bake Dialog");
		EXPECT_TRUE(dialog.askClose());
	}

	TestUtils::TempDir tmp{ "cveltra_bake_material" };
	GradientShader gradient;
	fakehost::Document document;
	fakehost::BaseObject* object = nullptr;
	fakehost::Tag* uvw = nullptr;
	fakehost::Tag* tag = nullptr;
	fakehost::Material* material = nullptr;
};

TEST(BakeChannelPathTest, TheSuffixFollowsTheWholeFileName)
{
	EXPECT_EQ(bakedChannelPath("/out/wood.jpg", "_albedo.jpg"), "/out/wood.jpg_albedo.jpg");
	EXPECT_EQ(bakedChannelPath("/out/wood", "_albedo.jpg"), "/out/wood_albedo.jpg");
	EXPECT_EQ(bakedChannelPath("/out/wood", "_alpha.jpg"), "/out/wood_alpha.jpg");
}

TEST_F(BakeMaterialTest, LayoutAndSettings)
{
	std::unique_ptr<BakeMaterialDialog> dialog = openDialog();
	EXPECT_EQ(dialog->title, "Bake Dialog");
	EXPECT_EQ(dialog->getNumber(BakeDialogId::RES_X), 1024);
	EXPECT_EQ(dialog->getNumber(BakeDialogId::RES_Y), 1024);
	EXPECT_EQ(dialog->getNumber(BakeDialogId::PIXEL_BORDER), 5);
	EXPECT_EQ(dialog->getNumber(BakeDialogId::SUPER_SAMPLING), 0);
	EXPECT_EQ(dialog->gadget(BakeDialogId::RES_X)->minimum, 1);
	EXPECT_EQ(dialog->gadget(BakeDialogId::PIXEL_BORDER)->minimum, 0);
	EXPECT_EQ(dialog->gadget(BakeDialogId::RES_Y)->maximum, 2147483647);
	// The fields keep to their limits.
	dialog->setNumber(BakeDialogId::RES_X, 0, 1, 2147483647);
	EXPECT_EQ(dialog->getNumber(BakeDialogId::RES_X), 1);
	std::vector<std::string> checkboxes;
	for(const fakehost::GadgetDialog::Gadget& g : dialog->gadgets)
		if(g.kind == fakehost::GadgetDialog::CHECKBOX)
			checkboxes.push_back(g.text);
	EXPECT_EQ(checkboxes, (std::vector<std::string>{ "Albedo", "Sigma", "Exponent", "Bump", "Displacement", "Emission", "Blend" }));
	EXPECT_EQ(dialog->gadget(BakeDialogId::BAKE_BUTTON)->text, "Bake Shaders");

	dialog->setText(BakeDialogId::PATH, "/out/wood.jpg");
	dialog->setNumber(BakeDialogId::RES_X, 64, 1);
	dialog->setNumber(BakeDialogId::RES_Y, 32, 1);
	dialog->setNumber(BakeDialogId::PIXEL_BORDER, 2, 0);
	dialog->setNumber(BakeDialogId::SUPER_SAMPLING, 3, 0);
	dialog->setBool(10004, true);
	const fakehost::Container s = dialog->buildBakeSettings();
	std::vector<int32_t> ids;
	for(const auto& e : s.entries)
		ids.push_back(e.id);
	EXPECT_EQ(ids, (std::vector<int32_t>{ 1012, 1020, 1021, 1030, 1024, 1025, 1026, 1027, 1022, 1006, 1032, 1009, 1011, 1013, 1014, 1015, 1016, 1017,
						1018, 1040, 1041, 2100, 2101, 2102, 2103, 2110, 2120, 2140, 80001, 80002, 80003, 80004, 80005, 80006, 80007, 80008 }));
	EXPECT_EQ(s.getInt(1012), 1);
	EXPECT_EQ(s.getInt(1020), 64);
	EXPECT_EQ(s.getInt(1021), 32);
	EXPECT_EQ(s.getInt(1030), 3);
	EXPECT_EQ(s.getInt(1022), 2);
	EXPECT_EQ(s.getReal(1025), 1.0);
	EXPECT_EQ(s.getFilename(BAKE_SETTINGS_PATH)->path, "/out/wood.jpg");
	EXPECT_TRUE(s.getBool(80005));
	EXPECT_FALSE(s.getBool(80002));

	// "..." fills the path; a cancelled selection empties it.
	fakehost::state().fileDialogAnswers = { std::string("/chosen/file.jpg"), std::nullopt };
	dialog->command(BakeDialogId::BROWSE);
	EXPECT_EQ(dialog->getText(BakeDialogId::PATH), "/chosen/file.jpg");
	dialog->command(BakeDialogId::BROWSE);
	EXPECT_EQ(dialog->getText(BakeDialogId::PATH), "");
	ASSERT_EQ(fakehost::state().fileDialogs.size(), 2u);
	EXPECT_EQ(fakehost::state().fileDialogs[0].title, "Save image to...");
	EXPECT_EQ(fakehost::state().fileDialogs[0].mode, fakehost::SELECT_SAVE);
}

// Ticked: the channels switched on that hold a shader, less those the material type has not.
TEST_F(BakeMaterialTest, CheckBoxesByMaterialType)
{
	for(size_t c = 0; c < BAKE_CHANNEL_COUNT; ++c)
		giveShader((BakeChannelIndex)c);
	struct Case
	{
		int32_t type;
		std::set<int32_t> unavailable;
	};
	const Case cases[] = {
		{ MATERIAL_DIFFUSE, { 10006, 10007 } },
		{ MATERIAL_DIFFUSE_TRANSMITTER, { 10006, 10007 } },
		{ MATERIAL_OREN_NAYAR, { 10006 } },
		{ MATERIAL_PHONG, { 10007 } },
		{ MATERIAL_SPECULAR, { 10002, 10006, 10007 } },
		{ MATERIAL_BLEND, { 10002, 10003, 10004, 10005, 10006, 10007 } },
		{ MATERIAL_NULL, { 10002, 10003, 10004, 10005, 10006, 10007 } },
		{ MATERIAL_GLOSSY_TRANSPARENT, { 10002, 10007 } },
		{ MATERIAL_COATING, {} },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.type);
		material->data.set(MATERIAL_TYPE_ID, (int64_t)c.type);
		std::unique_ptr<BakeMaterialDialog> dialog = openDialog();
		for(const BakeChannel& channel : bakeChannels())
		{
			const bool available = !c.unavailable.count(channel.checkbox);
			EXPECT_EQ(dialog->isEnabled(channel.checkbox), available) << channel.name;
			EXPECT_EQ(dialog->getBool(channel.checkbox), available) << channel.name;
		}
	}
	// Switched off, or without a shader: not ticked.
	material->data.set(MATERIAL_TYPE_ID, (int64_t)MATERIAL_COATING);
	material->data.setBool(6003, false);
	material->data.set(6069, fakehost::Link{});
	std::unique_ptr<BakeMaterialDialog> dialog = openDialog();
	EXPECT_FALSE(dialog->getBool(10002));
	EXPECT_FALSE(dialog->getBool(10004));
	EXPECT_TRUE(dialog->getBool(10008));
}

// Albedo, bump and blend baked through the object's UVs (the texture tag's UVW tag, and a UVW
// tag generated from a flat projection): files at the path with each suffix, at Res X x Res Y,
// following the gradient; the clone's channels load them, the source is hidden, and one undo
// takes the preparation back.
TEST_F(BakeMaterialTest, BakesTheChannelsIntoFilesTheCloneLoads)
{
	for(bool generated : { false, true })
	{
		SCOPED_TRACE(generated ? "flat projection" : "UVW projection");
		ASSERT_NO_FATAL_FAILURE(SetUp());
		if(generated)
		{
			// Flat over the board: texture space x, y in -1...1 over 200 x 100 units, v down.
			tag->data.set(fakehost::TEXTURE_PROJECTION, (int64_t)fakehost::PROJECTION_FLAT);
			tag->matrix.off = { 100, 50, 0 };
			tag->matrix.v1 = { 100, 0, 0 };
			tag->matrix.v2 = { 0, 50, 0 };
			object->tags.erase(object->tags.begin()); // no UVW tag of its own
		}
		fakehost::Shader* albedo = giveShader(BAKE_ALBEDO);
		giveShader(BAKE_BUMP);
		giveShader(BAKE_BLEND);
		std::unique_ptr<BakeMaterialDialog> dialog = openDialog();
		const std::string path = tmp.file("wood.jpg");
		ASSERT_NO_FATAL_FAILURE(bake(*dialog, path));

		const fakehost::TextureBakeState& bakes = fakehost::textureBakeState();
		ASSERT_EQ(bakes.inits.size(), 3u);
		for(const auto& init : bakes.inits)
		{
			EXPECT_TRUE(init.given);
			EXPECT_EQ(init.source, init.destination);
			EXPECT_EQ(init.source->object, dialog->clonedObject);
			EXPECT_EQ(init.textureTag->object, dialog->clonedObject);
			EXPECT_EQ(init.colourShaderType, 5825);
			EXPECT_NE(init.thread, nullptr);
		}
		// Each file: the channel's suffix, the size, colour or one channel, and the gradient at
		// each pixel's centre (u across, v down).
		struct File
		{
			const char* suffix;
			int32_t link;
			size_t channels;
		};
		for(const File& f : { File{ "_albedo.jpg", 6118, 3 }, File{ "_bump.jpg", 6069, 1 }, File{ "_alpha.jpg", 6052, 1 } })
		{
			SCOPED_TRACE(f.suffix);
			const std::string file = path + f.suffix;
			ASSERT_TRUE(std::filesystem::exists(file));
			const Reference<Map2D> map = JPEGCodec::read(".", file);
			const ImageMapUInt8* image = dynamic_cast<const ImageMapUInt8*>(map.getPointer());
			ASSERT_NE(image, nullptr);
			ASSERT_EQ(image->width, (size_t)RES_X);
			ASSERT_EQ(image->height, (size_t)RES_Y);
			ASSERT_EQ(image->num_channels, f.channels);
			double worst = 0;
			for(int y = 0; y < RES_Y; ++y)
				for(int x = 0; x < RES_X; ++x)
				{
					const double u = (x + 0.5) / RES_X, v = (y + 0.5) / RES_Y;
					const double expected[3] = { u, v, 0.5 };
					const double grey = 0.299 * u + 0.587 * v + 0.114 * 0.5;
					for(size_t c = 0; c < f.channels; ++c)
						worst = std::max(worst, std::fabs(image->getPixel(x, y)[c] / 255.0 - (f.channels == 1 ? grey : expected[c])));
				}
			EXPECT_LT(worst, 0.04);
			fakehost::Shader* loaded = materialLinkedShader(dialog->clonedMaterial, f.link);
			ASSERT_NE(loaded, nullptr);
			EXPECT_EQ(loaded->type, fakehost::SHADER_BITMAP);
			EXPECT_EQ(loaded->data.getFilename(fakehost::SHADER_BITMAP_FILE)->path, file);
			EXPECT_EQ(materialLinkedShader(material, f.link)->type, 5825) << "the source material keeps its shaders";
		}
		EXPECT_EQ(fakehost::imageState().saves.size(), 3u);
		for(const auto& s : fakehost::imageState().saves)
			EXPECT_EQ(s.quality, 100);
		EXPECT_FALSE(std::filesystem::exists(path + "_sigma.jpg"));
		EXPECT_EQ(materialLinkedShader(material, 6118), albedo);

		// The clone on top with its texture tag on the cloned material; the source hidden; no
		// standard material left behind.
		ASSERT_EQ(document.objects.size(), 2u);
		EXPECT_EQ(document.objects[0].get(), dialog->clonedObject);
		EXPECT_EQ(object->editorMode, 1);
		EXPECT_EQ(object->renderMode, 1);
		ASSERT_EQ(document.materials.size(), 2u);
		for(const auto& m : document.materials)
			EXPECT_EQ(m->type, VELTRA_MATERIAL_ID);
		fakehost::Tag* clone_tag = dialog->clonedObject->tags[generated ? 1 : 2].get();
		EXPECT_EQ(clone_tag->material, dialog->clonedMaterial);
		EXPECT_EQ(clone_tag->data.getInt(fakehost::TEXTURE_PROJECTION), fakehost::PROJECTION_UVW);
		EXPECT_EQ(dialog->clonedObject->tags.size(), object->tags.size() + (generated ? 1 : 0));
		EXPECT_EQ(fakehost::materialUpdates(*dialog->clonedMaterial), 1);
		EXPECT_EQ(document.parameters.getInt(1018), 1);

		// One step: the preparation.
		ASSERT_EQ(fakehost::history(document).steps.size(), 1u);
		ASSERT_TRUE(fakehost::doUndo(document));
		ASSERT_EQ(document.objects.size(), 1u);
		EXPECT_EQ(document.objects[0].get(), object);
		EXPECT_EQ(object->editorMode, 2);
		EXPECT_EQ(object->renderMode, 2);
		ASSERT_EQ(document.materials.size(), 1u);
		EXPECT_EQ(document.materials[0].get(), material);
	}
}

// A stop asked for while a channel bakes (the dialog closing) ends the thread before the next
// channel: only the first ticked channel has a file.
TEST_F(BakeMaterialTest, AStopEndsTheBakeBeforeTheNextChannel)
{
	struct StoppingShader : GradientShader
	{
		Vector sample(fakehost::Shader& s, double u, double v) override
		{
			if(dialog && dialog->thread)
				dialog->thread->stop = true;
			return GradientShader::sample(s, u, v);
		}
		BakeMaterialDialog* dialog = nullptr;
	} stopping;
	for(BakeChannelIndex channel : { BAKE_ALBEDO, BAKE_BLEND, BAKE_BUMP })
		giveShader(channel)->plugin = &stopping;
	std::unique_ptr<BakeMaterialDialog> dialog = openDialog();
	stopping.dialog = dialog.get();
	const std::string path = tmp.file("wood.jpg");
	ASSERT_NO_FATAL_FAILURE(bake(*dialog, path));
	EXPECT_EQ(fakehost::textureBakeState().bakes, 1);
	EXPECT_TRUE(std::filesystem::exists(path + "_albedo.jpg"));
	EXPECT_FALSE(std::filesystem::exists(path + "_alpha.jpg"));
	EXPECT_FALSE(std::filesystem::exists(path + "_bump.jpg"));
	// The clone keeps the shaders of the channels not baked; the standard material is gone.
	EXPECT_EQ(materialLinkedShader(dialog->clonedMaterial, 6052)->type, 5825);
	ASSERT_EQ(document.materials.size(), 2u);
}

// The dialog's super sampling and pixel border reach the baked picture. The board's UVs cover
// only the left half of the square; the shader is a stripe pattern, dark on the middle half of
// every pixel: one sample at a pixel's centre reads dark, 4 x 4 samples read half bright; the
// border fills that many columns right of the covered half with their neighbours' colour.
TEST_F(BakeMaterialTest, SuperSamplingAndPixelBorderApply)
{
	struct StripeShader : GradientShader
	{
		Vector sample(fakehost::Shader&, double u, double) override
		{
			const double f = u * RES_X - std::floor(u * RES_X);
			return f < 0.25 || f >= 0.75 ? Vector{ 1, 1, 1 } : Vector{ 0, 0, 0 };
		}
	} stripes;
	struct Case
	{
		int super_sampling, border;
		double covered; // the grey of the covered half
	};
	for(const Case& c : { Case{ 0, 0, 0.0 }, Case{ 4, 0, 0.5 }, Case{ 4, 3, 0.5 } })
	{
		SCOPED_TRACE(std::to_string(c.super_sampling) + " " + std::to_string(c.border));
		ASSERT_NO_FATAL_FAILURE(SetUp());
		uvw->uvw = { { Vector{ 0, 1, 0 }, Vector{ 0.25, 1, 0 }, Vector{ 0.25, 0, 0 }, Vector{ 0, 0, 0 } },
			{ Vector{ 0.25, 1, 0 }, Vector{ 0.5, 1, 0 }, Vector{ 0.5, 0, 0 }, Vector{ 0.25, 0, 0 } } };
		giveShader(BAKE_ALBEDO)->plugin = &stripes;
		std::unique_ptr<BakeMaterialDialog> dialog = openDialog();
		dialog->setNumber(BakeDialogId::SUPER_SAMPLING, c.super_sampling, 0);
		dialog->setNumber(BakeDialogId::PIXEL_BORDER, c.border, 0);
		const std::string path = tmp.file("stripes.jpg");
		ASSERT_NO_FATAL_FAILURE(bake(*dialog, path));
		const Reference<Map2D> map = JPEGCodec::read(".", path + "_albedo.jpg");
		const ImageMapUInt8* image = dynamic_cast<const ImageMapUInt8*>(map.getPointer());
		ASSERT_NE(image, nullptr);
		const auto grey = [&](int x, int y) { return image->getPixel(x, y)[1] / 255.0; };
		for(int y = 2; y < RES_Y - 2; ++y)
		{
			for(int x = 2; x < RES_X / 2 - 2; ++x)
				ASSERT_NEAR(grey(x, y), c.covered, 0.06) << x << ", " << y;
			// Column 19 is the last covered one; the border's columns after it carry the covered
			// colour, the rest stays black (the two columns at the change not looked at).
			const int last = 19 + c.border;
			for(int x = RES_X / 2; x < RES_X; ++x)
				if(x < last || x > last + 1)
				{
					ASSERT_NEAR(grey(x, y), x < last ? c.covered : 0.0, 0.06) << x << ", " << y;
				}
		}
	}
}

// A VSL shader or a channel without a shader bakes nothing, even when ticked.
TEST_F(BakeMaterialTest, VslAndEmptyChannelsBakeNothing)
{
	fakehost::Shader* vsl = giveShader(BAKE_ALBEDO, VELTRA_VSL_SHADER_ID);
	std::unique_ptr<BakeMaterialDialog> dialog = openDialog();
	EXPECT_TRUE(dialog->getBool(10002));
	dialog->setBool(10003, true); // emission, without a shader
	ASSERT_NO_FATAL_FAILURE(bake(*dialog, tmp.file("wood")));
	EXPECT_TRUE(fakehost::textureBakeState().inits.empty());
	EXPECT_TRUE(fakehost::imageState().saves.empty());
	EXPECT_EQ(materialLinkedShader(dialog->clonedMaterial, 6118)->type, VELTRA_VSL_SHADER_ID);
	EXPECT_EQ(materialLinkedShader(material, 6118), vsl);
	EXPECT_EQ(materialLinkedShader(dialog->clonedMaterial, 6064), nullptr);
}

TEST_F(BakeMaterialTest, WithoutAPathNothingChanges)
{
	giveShader(BAKE_ALBEDO);
	std::unique_ptr<BakeMaterialDialog> dialog = openDialog();
	EXPECT_FALSE(dialog->command(BakeDialogId::BAKE_BUTTON));
	EXPECT_EQ(fakehost::state().messageBoxes, std::vector<std::string>{ "You have to specify a file to save to." });
	EXPECT_EQ(fakehost::state().messageBoxIcons, std::vector<int32_t>{ fakehost::BOX_EXCLAMATION });
	EXPECT_FALSE(dialog->thread);
	EXPECT_FALSE(dialog->isClosed());
	EXPECT_EQ(document.objects.size(), 1u);
	EXPECT_EQ(document.materials.size(), 1u);
	EXPECT_EQ(object->editorMode, 2);
	EXPECT_TRUE(fakehost::history(document).steps.empty());
}

// UVW mapping without a UVW tag, or a projection the host makes no UVs of (no polygons): the
// preparation is taken back and the dialog closes without a thread.
TEST_F(BakeMaterialTest, PreparationWithoutUVsIsTakenBack)
{
	for(bool no_polygons : { false, true })
	{
		SCOPED_TRACE(no_polygons);
		ASSERT_NO_FATAL_FAILURE(SetUp());
		giveShader(BAKE_ALBEDO);
		object->tags.erase(object->tags.begin());
		if(no_polygons)
		{
			object->polygons.clear();
			tag->data.set(fakehost::TEXTURE_PROJECTION, (int64_t)fakehost::PROJECTION_FLAT);
		}
		std::unique_ptr<BakeMaterialDialog> dialog = openDialog();
		dialog->setText(BakeDialogId::PATH, tmp.file("wood.jpg"));
		dialog->command(BakeDialogId::BAKE_BUTTON);
		EXPECT_FALSE(dialog->thread);
		EXPECT_TRUE(dialog->isClosed());
		ASSERT_EQ(document.objects.size(), 1u);
		EXPECT_EQ(document.objects[0].get(), object);
		EXPECT_EQ(object->editorMode, 2);
		EXPECT_EQ(object->renderMode, 2);
		EXPECT_EQ(document.materials.size(), 1u);
		EXPECT_TRUE(fakehost::history(document).steps.empty());
	}
}

// Files that cannot be saved (their folder does not exist): those channels keep their shaders
// and get no file name; the files are listed on the console and in one message box.
TEST_F(BakeMaterialTest, ChannelsWhoseFilesCannotBeSavedKeepTheirShaders)
{
	giveShader(BAKE_ALBEDO);
	giveShader(BAKE_BLEND);
	std::unique_ptr<BakeMaterialDialog> dialog = openDialog();
	const std::string path = tmp.file("missing/wood.jpg");
	ASSERT_NO_FATAL_FAILURE(bake(*dialog, path));
	EXPECT_EQ(fakehost::imageState().saves.size(), 2u);
	EXPECT_EQ(materialLinkedShader(dialog->clonedMaterial, 6118)->type, 5825);
	EXPECT_EQ(materialLinkedShader(dialog->clonedMaterial, 6052)->type, 5825);
	int lines = 0;
	for(const std::string& line : fakehost::state().console)
		lines += line.find(path + "_albedo.jpg") != std::string::npos || line.find(path + "_alpha.jpg") != std::string::npos;
	EXPECT_EQ(lines, 2);
	ASSERT_EQ(fakehost::state().messageBoxes.size(), 1u);
	EXPECT_NE(fakehost::state().messageBoxes[0].find(path + "_albedo.jpg"), std::string::npos);
	EXPECT_NE(fakehost::state().messageBoxes[0].find(path + "_alpha.jpg"), std::string::npos);
}

// Typing "x" or "q" closes the dialog, except while a finished thread waits for the timer.
TEST_F(BakeMaterialTest, KeysCloseUnderTheCloseRule)
{
	giveShader(BAKE_ALBEDO);
	fakehost::Container typed;
	typed.set(fakehost::INPUT_DEVICE, fakehost::INPUT_KEYBOARD);
	typed.set(fakehost::INPUT_TEXT, std::string("q"));
	std::unique_ptr<BakeMaterialDialog> dialog = openDialog();
	dialog->setText(BakeDialogId::PATH, tmp.file("wood.jpg"));
	ASSERT_TRUE(dialog->command(BakeDialogId::BAKE_BUTTON));
	while(dialog->thread->isRunning())
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	dialog->message(fakehost::MSG_DIALOG_INPUT, typed);
	EXPECT_FALSE(dialog->isClosed());
	dialog->timer();
	EXPECT_TRUE(dialog->isClosed());

	std::unique_ptr<BakeMaterialDialog> idle = openDialog();
	typed.set(fakehost::INPUT_TEXT, std::string("a"));
	idle->message(fakehost::MSG_DIALOG_INPUT, typed);
	EXPECT_FALSE(idle->isClosed());
	typed.set(fakehost::INPUT_TEXT, std::string("x"));
	idle->message(fakehost::MSG_DIALOG_INPUT, typed);
	EXPECT_TRUE(idle->isClosed());
}

// The command: enabled for the selected tag, and run through the host with a user who picks the
// file and presses "Bake Shaders"; the modal dialog ends once the bake is collected.
TEST_F(BakeMaterialTest, CommandRunsTheDialogModally)
{
	giveShader(BAKE_ALBEDO);
	fakehost::CommandData* command = sceneCommand(BAKE_MATERIAL_COMMAND_ID);
	ASSERT_NE(command, nullptr);
	fakehost::clearSelection(document);
	EXPECT_FALSE(command->enabled(document));
	EXPECT_FALSE(command->execute(document));
	fakehost::selectTag(document, tag);
	ASSERT_TRUE(command->enabled(document));
	fakehost::state().fixedTimer = 0;
	const std::string path = tmp.file("modal.jpg");
	fakehost::state().fileDialogAnswers = { path };
	fakehost::dialogUserScript() = { fakehost::DialogUserAction{ 1, false, "", BakeDialogId::BROWSE },
		fakehost::DialogUserAction{ 1, false, "", BakeDialogId::BAKE_BUTTON } };
	EXPECT_TRUE(command->execute(document));
	EXPECT_TRUE(std::filesystem::exists(path + "_albedo.jpg"));
	EXPECT_EQ(fakehost::imageState().creations.size(), 1u);
	EXPECT_EQ(fakehost::imageState().creations[0], (std::vector<int32_t>{ 1024, 1024, 24 }));
	ASSERT_EQ(document.objects.size(), 2u);
	EXPECT_EQ(document.objects[1].get(), object);
	EXPECT_EQ(object->renderMode, 1);
}

// The baked clone exported and rendered by the console program: the board faces the camera
// under the uniform white environment, so each pixel's colour follows the clone's albedo, the
// baked gradient (red along u, green along v, blue constant).
TEST_F(BakeMaterialTest, TheRenderedCloneShowsTheBakedGradient)
{
	constexpr int W = 48, H = 36;
	const fakehost::Vector camera{ 0, 0, -300 };
	object->localMatrix.off = { -100, -50, 0 };
	object->globalMatrix = object->localMatrix;
	giveShader(BAKE_ALBEDO);
	std::unique_ptr<BakeMaterialDialog> dialog = openDialog();
	ASSERT_NO_FATAL_FAILURE(bake(*dialog, tmp.file("board.jpg")));
	ASSERT_EQ(materialLinkedShader(dialog->clonedMaterial, 6118)->type, fakehost::SHADER_BITMAP);

	fakehost::activeViewCamera(document)->localMatrix.off = camera;
	VeltraSceneExporter exporter(fakehost::BUILDFLAGS_EXTERNALRENDERER, false, nullptr);
	ExportRenderQueue queue;
	exporter.exportScene(&document, 0, 0, 25, false, false, 1, tmp.file("doc.vls"), tmp.file("doc"), W, H, false, false, &queue, nullptr, -1);
	ASSERT_EQ(queue.items.size(), 1u);
	const std::string exr = tmp.file("doc.exr");
	const std::string command = "'" VELTRA_BIN_DIR "/veltra_console' '" + queue.items[0].sceneFile + "' -uexro '" + exr + "' -haltspp 16 -t 2 2>&1";
	const CommandResult run = runCommand(command);
	ASSERT_EQ(run.status, 0) << run.text;
	const Reference<ImageMapFloat> picture = EXRCodec::readAsFloat(exr);
	ASSERT_EQ(picture->mapWidth(), (size_t)W);

	// Mean colour over the pixels whose ray meets the board inside a quarter of its UV square,
	// with a margin against the pixel filter.
	auto quarter = [&](bool right, bool bottom) {
		double sum[3] = { 0, 0, 0 };
		int n = 0;
		for(int y = 0; y < H; ++y)
			for(int x = 0; x < W; ++x)
			{
				const fakehost::Vector d = hostCameraRay(x, y, W, H);
				const double t = -camera.z / d.z;
				const double u = (camera.x + t * d.x + 100) / 200, v = 1 - (camera.y + t * d.y + 50) / 100;
				const bool in_u = right ? u > 0.6 && u < 0.9 : u > 0.1 && u < 0.4;
				const bool in_v = bottom ? v > 0.6 && v < 0.9 : v > 0.1 && v < 0.4;
				if(!in_u || !in_v)
					continue;
				for(int c = 0; c < 3; ++c)
					sum[c] += picture->getPixel((size_t)x, (size_t)y)[c];
				++n;
			}
		EXPECT_GT(n, 8);
		return std::array<double, 3>{ sum[0] / n, sum[1] / n, sum[2] / n };
	};
	const auto left_top = quarter(false, false), right_top = quarter(true, false), left_bottom = quarter(false, true),
			   right_bottom = quarter(true, true);
	// Red grows along u, green along v (v runs down the board); blue stays. A channel is compared
	// where it is bright, away from the noise of the dim end.
	for(const auto& [low, high] : { std::pair{ left_top, right_top }, std::pair{ left_bottom, right_bottom } })
		EXPECT_GT(high[0], 2 * low[0]);
	for(const auto& [low, high] : { std::pair{ left_top, left_bottom }, std::pair{ right_top, right_bottom } })
		EXPECT_GT(high[1], 2 * low[1]);
	EXPECT_NEAR(right_bottom[0] / right_top[0], 1, 0.2);
	EXPECT_NEAR(right_bottom[1] / left_bottom[1], 1, 0.2);
	for(const auto& q : { right_top, left_bottom, right_bottom })
		EXPECT_NEAR(q[2] / left_top[2], 1, 0.2);
}

} // namespace
