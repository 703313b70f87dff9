// The material conversion: standard materials of a document replaced by plug-in materials, their
// texture tags moved along, the old materials parked on a layer, all in one undo step.
#include "exporters/cveltra/source/command/convertMaterialsCommand.h"

#include "exporters/cveltra/fakehost/HostMaterials.h"
#include "exporters/cveltra/fakehost/Layers.h"
#include "exporters/cveltra/fakehost/ObjectUndo.h"
#include "exporters/cveltra/source/ChannelParamIds.h"
#include "exporters/cveltra/source/testsupport/ShaderHostFixture.h"

#include <gtest/gtest.h>

namespace
{

// Builds a scene of two standard materials and three texture tags, one tag on a top object and two
// on an object two levels below it. The depth matters: a conversion that relinked the tags of top
// objects alone would leave deep_red and deep_blue on the old materials.
class ConvertMaterialsTest : public ShaderHostTest
{
protected:
	void SetUp() override
	{
		ShaderHostTest::SetUp();
		// One test calls SetUp again between its rounds, so objects, undo history and materials
		// are emptied before the scene is built anew.
		document.objects.clear();
		document.history.reset();
		document.materials.clear();
		red = addStandard("Red", { 0.9, 0.1, 0.1 });
		blue = addStandard("Blue", { 0.1, 0.1, 0.9 });
		// A top object with a tag on red, and a deeply nested child with tags on red and blue.
		top = document.addObject(fakehost::makeObject(5100, "top"));
		top_tag = texture(*top, red);
		fakehost::BaseObject* deep = top->addChild(fakehost::makeObject(5100, "a"))->addChild(fakehost::makeObject(5100, "b"));
		deep_red = texture(*deep, red);
		deep_blue = texture(*deep, blue);
	}

	fakehost::Material* addStandard(const std::string& name, fakehost::Vector colour)
	{
		std::shared_ptr<fakehost::Material> m = fakehost::makeStandardMaterial(name);
		m->data.set(fakehost::STANDARD_COLOR, colour);
		// Each material goes behind the last one, so Red is at index 0 and Blue at 1, the order
		// the undo test expects back.
		fakehost::insertMaterial(document, m, document.materials.empty() ? nullptr : document.materials.back().get());
		return m.get();
	}

	static fakehost::Tag* texture(fakehost::BaseObject& object, fakehost::Material* m)
	{
		fakehost::Tag* tag = object.addTag(fakehost::TAG_TEXTURE);
		tag->material = m;
		return tag;
	}

	// The plug-in material made from the old one, found by name.
	fakehost::Material* converted(const std::string& name)
	{
		// The type has to match as well as the name, because the old material stays in the
		// document under the same name. With several matches the first in document order is
		// returned.
		for(const auto& m : document.materials)
			if(m->type == VELTRA_MATERIAL_ID && m->name == name)
				return m.get();
		return nullptr;
	}

	// Counts the layers instead of looking for one, so a second layer of the same name would show
	// up as 2. Looks at the direct children of the layer root.
	size_t oldLayers()
	{
		size_t n = 0;
		for(const auto& l : fakehost::layerRoot(document)->children)
			n += l->name == OLD_MATERIALS_LAYER_NAME;
		return n;
	}

	ConvertMaterialsCommand command;
	fakehost::Material* red = nullptr;
	fakehost::Material* blue = nullptr;
	fakehost::BaseObject* top = nullptr;
	fakehost::Tag *top_tag = nullptr, *deep_red = nullptr, *deep_blue = nullptr;
};

TEST_F(ConvertMaterialsTest, AllMaterialsWithoutSelectionThenUndo)
{
	ASSERT_TRUE(command.execute(document));
	EXPECT_TRUE(fakehost::state().messageBoxes.empty()); // nothing selected: no question
	// The old materials stay in the document beside the new ones: 2 + 2 = 4.
	ASSERT_EQ(document.materials.size(), 4u);
	fakehost::Material* new_red = converted("Red");
	fakehost::Material* new_blue = converted("Blue");
	ASSERT_TRUE(new_red && new_blue);
	// The takeover carries the look.
	const fakehost::Value* colour = new_red->data.find(spectralChannelIds(CHANNEL_ALBEDO).rgbColourId);
	ASSERT_TRUE(colour);
	EXPECT_NEAR(std::get<fakehost::Vector>(*colour).x, 0.9, 1e-9);
	EXPECT_EQ(top_tag->material, new_red);
	EXPECT_EQ(deep_red->material, new_red);
	EXPECT_EQ(deep_blue->material, new_blue);
	ASSERT_EQ(oldLayers(), 1u);
	EXPECT_EQ(red->layer.get(), fakehost::layerRoot(document)->children.front().get());
	EXPECT_EQ(blue->layer, red->layer);
	// The layer root hears of the change once for the whole run, not once for each parked
	// material.
	EXPECT_EQ(fakehost::layerRoot(document)->messages, std::vector<int32_t>{ fakehost::MSG_LAYERS_CHANGED });

	// One undo takes the whole run back.
	ASSERT_TRUE(fakehost::doUndo(document));
	ASSERT_EQ(document.materials.size(), 2u);
	EXPECT_EQ(document.materials[0].get(), red);
	EXPECT_EQ(document.materials[1].get(), blue);
	EXPECT_EQ(top_tag->material, red);
	EXPECT_EQ(deep_red->material, red);
	EXPECT_EQ(deep_blue->material, blue);
	EXPECT_FALSE(red->layer);
	// The layer was made inside the same undo step, so it goes too, not just the materials' links
	// to it.
	EXPECT_EQ(oldLayers(), 0u);
}

TEST_F(ConvertMaterialsTest, SelectionAnsweredYesOrNo)
{
	// Both answers start from the same scene, with Blue as the one selected material; only the
	// queued answer differs.
	for(const bool yes : { true, false })
	{
		SCOPED_TRACE(yes);
		SetUp();
		fakehost::clearSelection(document);
		fakehost::selectMaterial(document, blue);
		fakehost::state().boxAnswers.push_back(yes ? fakehost::ANSWER_YES : fakehost::ANSWER_NO);
		ASSERT_TRUE(command.execute(document));
		ASSERT_EQ(fakehost::state().messageBoxes.size(), 1u);
		EXPECT_EQ(fakehost::state().messageBoxes[0], "Convert only selected materials?");
		EXPECT_EQ(fakehost::state().messageBoxIcons[0], fakehost::BOX_QUESTION);
		// Yes converts Blue alone, 2 + 1 = 3 materials; No converts the whole document, 2 + 2 = 4.
		EXPECT_EQ(document.materials.size(), yes ? 3u : 4u);
		EXPECT_EQ(deep_blue->material, converted("Blue"));
		// Yes: the tags of other materials stay.
		EXPECT_EQ(top_tag->material, yes ? red : converted("Red"));
		EXPECT_EQ(deep_red->material, yes ? red : converted("Red"));
		// Red is parked on the layer only when it was converted, so it has no layer exactly when
		// the answer was yes.
		EXPECT_EQ(!red->layer, yes);
	}
}

TEST_F(ConvertMaterialsTest, SecondRunReusesTheLayerAndEmptyDocumentChangesNothing)
{
	ASSERT_TRUE(command.execute(document));
	ASSERT_TRUE(command.execute(document)); // the plug-in materials are converted again
	// The first run takes 2 materials to 4; the second converts all 4, the plug-in's own included,
	// and ends at 8.
	EXPECT_EQ(document.materials.size(), 8u);
	EXPECT_EQ(oldLayers(), 1u);

	fakehost::Document empty;
	// The earlier runs share the host state, so the number of boxes is compared with the one
	// before this run, not with zero.
	const size_t boxes = fakehost::state().messageBoxes.size();
	ASSERT_TRUE(command.execute(empty));
	EXPECT_EQ(fakehost::state().messageBoxes.size(), boxes);
	EXPECT_TRUE(fakehost::layerRoot(empty)->children.empty());
	EXPECT_TRUE(fakehost::history(empty).steps.empty());
	EXPECT_TRUE(empty.materials.empty());
}

} // namespace
