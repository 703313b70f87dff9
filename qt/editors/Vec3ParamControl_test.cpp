// The normal-map row: a texture, a shader or nothing, with no constant.

#include "qt/editors/Vec3ParamControl.h"

#include "qt/testsupport/ChannelRowTestUtils.h"
#include "core/TestUtils.h"

#include "qt/testsupport/GuiTestUtils.h"

#include <gtest/gtest.h>

#include <string>

using namespace ChannelRowTest;

namespace NormalMapRowTest
{

const Veltra::SceneNodeUID normal_row_uid(25);

// Gives each test a new record, a row and a counter of the row's reports. Members are built in the
// order they are declared, so that order matters.
class Vec3ParamControlTest : public testing::Test
{
protected:
	~Vec3ParamControlTest() override
	{
		// Runs before the members are destroyed, so the window manager still exists while the row
		// is taken down.
		delete row;
	}

	// Before the row: its selector connects to the manager when made.
	WindowManagerInstance manager_instance;
	UIVec3ParamRef param = new UIVec3Param();
	Vec3ParamControl* row = new Vec3ParamControl(nullptr);
	Reports<Vec3ParamControl> reports{ row };
};

} // namespace NormalMapRowTest

using namespace NormalMapRowTest;


// Runs through the three kinds, each as an optional and as a required channel, and compares the
// widgets with the record.
TEST_F(Vec3ParamControlTest, SetChannelShowsTheKindAndTheFrameOnlyWhenThereIsAMap)
{
	struct Case
	{
		int kind; // 0 shader, 1 texture, 2 none
		TextureShaderMode mode;
	};
	for(const Case& c : { Case{ 0, TextureShaderMode_Shader }, Case{ 1, TextureShaderMode_Texture }, Case{ 2, TextureShaderMode_Texture } })
		for(bool required : { false, true })
		{
			SCOPED_TRACE("kind " + std::to_string(c.kind) + (required ? ", required" : ""));
			param->kind = c.kind;
			param->textureShaderMode = c.mode;
			param->required = required;
			row->setChannel(param, "Normal Map", normal_row_uid);
			EXPECT_EQ(row->channelName->text(), "Normal Map");
			EXPECT_EQ(row->textureShaderControl->mode, c.mode);
			EXPECT_EQ(row->textureShaderControl->textureEnabled->isChecked(), c.kind != 2);
			EXPECT_EQ(row->textureShaderControl->texture.getPointer(), param->texture.getPointer());
			// A normal map has no unit, so the row passes default units with a scale of 1.
			EXPECT_EQ(row->textureShaderControl->units.scale, 1.0);
			EXPECT_EQ(row->textureShaderGroup->styleSheet(), groupSheet("textureShaderGroup", c.kind != 2));
			// The form contains a constant group, but this row never gives it a frame.
			EXPECT_EQ(row->constantGroup->styleSheet(), "");
			// The record itself is not enabled, so the tick comes from `required` alone, and a
			// required channel's box cannot be operated.
			EXPECT_EQ(row->channelEnabled->isChecked(), required);
			EXPECT_EQ(row->channelEnabled->isEnabled(), !required);
		}
	// Six records were shown without a single report, and the last one still holds what the test
	// put in.
	EXPECT_EQ(reports.count, 0);
	EXPECT_EQ(param->kind, 2);
	EXPECT_FALSE(param->enabled);
}


// Makes four user edits in turn and checks the record and the report count after each, so an edit
// that reports twice is caught.
TEST_F(Vec3ParamControlTest, SelectorEditsSetTheKindWithNoneForNothing)
{
	TestUtils::TempDir dir;
	const std::string image = dir.file("normals.png");
	// An empty file is enough, as only its path is compared.
	GuiTest::writeFile(image, "");
	row->setChannel(param, "Normal Map", normal_row_uid);

	GuiTest::ModalBoxAnswerer answerer({}, GuiTest::ModalBoxAnswerer::NextBoxOnly);
	// The answer is arranged before the trigger, which opens the file dialog.
	chooseNextFile(answerer, image);
	row->textureShaderControl->textureAction->trigger();
	EXPECT_EQ(param->kind, 1);
	EXPECT_EQ(param->textureShaderMode, TextureShaderMode_Texture);
	EXPECT_EQ(param->texture->path, image);
	EXPECT_TRUE(param->enabled);
	EXPECT_EQ(reports.count, 1);
	EXPECT_EQ(row->textureShaderGroup->styleSheet(), groupSheet("textureShaderGroup", true));

	row->textureShaderControl->shaderAction->trigger();
	EXPECT_EQ(param->kind, 0);
	EXPECT_EQ(reports.count, 2);

	// Unchecked: no map, the channel still enabled.
	param->enabled = false;
	// The record was just disabled behind the widgets' back, so this click has to enable it again
	// while taking the map away.
	row->textureShaderControl->textureEnabled->click();
	EXPECT_EQ(param->kind, 2);
	EXPECT_TRUE(param->enabled);
	EXPECT_TRUE(row->channelEnabled->isChecked());
	EXPECT_EQ(reports.count, 3);
	EXPECT_EQ(row->textureShaderGroup->styleSheet(), groupSheet("textureShaderGroup", false));

	// The box is checked at this point, so the click clears it.
	row->channelEnabled->click();
	EXPECT_FALSE(param->enabled);
	EXPECT_EQ(reports.count, 4);
}

// Pins the names and access of the signal and slots. Renaming on_channelEnabled_stateChanged would
// still compile but would lose its connection by name.
TEST(Vec3ParamControlTable, TheMetaObjectTable)
{
	EXPECT_EQ(std::vector<std::string>({
		"sig public channelChanged()",
		"slot private on_channelEnabled_stateChanged(int)",
		"slot private textureShaderChanged()" }),
		GuiTest::declaredMethods(Vec3ParamControl::staticMetaObject));
}
