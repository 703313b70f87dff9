// The about box and the new-material command, registered as the plug-in's start does and run
// through the host's commands.

#include "exporters/cveltra/source/command/myabout.h"
#include "exporters/cveltra/source/command/newVeltraMat.h"

#include "exporters/cveltra/fakehost/HostUndo.h"
#include "exporters/cveltra/fakehost/Material.h"
#include "exporters/cveltra/source/PluginStart.h"
#include "exporters/cveltra/source/SceneExport/ExportMetadata.h"
#include "exporters/cveltra/source/shader/CustomVeltraMaterial.h"

#include <gtest/gtest.h>

namespace
{

class CommandsTest : public testing::Test
{
protected:
	void SetUp() override
	{
		fakehost::state().reset();
		fakehost::dialogRecords().clear();
		fakehost::state().strings = { { 10005, "About Veltra" }, { 10024, "New Veltra Material" }, { 10025, "Veltra Material" } };
		ASSERT_TRUE(registerVeltraMaterial());
		ASSERT_TRUE(registerAboutCommand());
		ASSERT_TRUE(registerNewMaterialCommand());
	}
};

} // namespace

// The registrations: names from the strings, icons, help texts and flags; both always enabled.
TEST_F(CommandsTest, Registrations)
{
	const fakehost::Registration* about = fakehost::findRegistration(fakehost::KIND_COMMAND, ABOUT_COMMAND_ID);
	ASSERT_TRUE(about);
	EXPECT_EQ(about->name, "About Veltra");
	EXPECT_EQ(about->icon, "about.tif");
	EXPECT_EQ(about->description, "About");
	EXPECT_EQ(about->info, 0);
	const fakehost::Registration* material = fakehost::findRegistration(fakehost::KIND_COMMAND, NEW_MATERIAL_COMMAND_ID);
	ASSERT_TRUE(material);
	EXPECT_EQ(material->name, "New Veltra Material");
	EXPECT_EQ(material->icon, "materialhelper.tif");
	EXPECT_EQ(material->description, "New Veltra Material");
	EXPECT_EQ(material->info, (int64_t)1 << 28);
	fakehost::Document document;
	for(int32_t id : { ABOUT_COMMAND_ID, NEW_MATERIAL_COMMAND_ID })
	{
		ASSERT_TRUE(fakehost::findCommand(id)) << id;
		EXPECT_TRUE(fakehost::findCommand(id)->enabled(document)) << id;
	}

	// Empty menu strings: nothing registered, and done.
	fakehost::state().reset();
	EXPECT_TRUE(registerAboutCommand());
	EXPECT_TRUE(registerNewMaterialCommand());
	EXPECT_TRUE(fakehost::state().registrations.empty());
}

// The about box: "About" with the version text (the banner's and the scenes' exporter name) in
// its one static text and the OK group; OK closes it.
TEST_F(CommandsTest, AboutBox)
{
	AboutCommandDialog dialog;
	ASSERT_TRUE(dialog.createLayout());
	EXPECT_EQ(dialog.title, "About");
	ASSERT_EQ(dialog.texts.size(), 1u);
	EXPECT_EQ(dialog.texts[0].id, ABOUT_TEXT_ID);
	EXPECT_EQ(dialog.texts[0].width, 500);
	EXPECT_EQ(dialog.texts[0].height, 10);
	EXPECT_EQ(dialog.texts[0].text, "Veltra for Cinema 4D 4.2.22");
	EXPECT_EQ(dialog.texts[0].text, std::string(VELTRA_C4D_VERSION_TEXT));
	EXPECT_EQ(dialog.texts[0].text, EXPORTER_NAME);
	EXPECT_TRUE(dialog.hasOkGroup());
	EXPECT_FALSE(dialog.isClosed());
	dialog.command(2);
	EXPECT_FALSE(dialog.isClosed());
	dialog.command(fakehost::DLG_OK);
	EXPECT_TRUE(dialog.isClosed());

	// Through the host: the user presses OK; the command answers that the dialog opened.
	fakehost::dialogUserScript().push_back({ 1, false, "", fakehost::DLG_OK });
	fakehost::Document document;
	EXPECT_TRUE(fakehost::findCommand(ABOUT_COMMAND_ID)->execute(document));
	ASSERT_EQ(fakehost::dialogRecords().size(), 1u);
	EXPECT_EQ(fakehost::dialogRecords()[0].title, "About");
	EXPECT_TRUE(fakehost::dialogUserScript().empty());
}

// A new material of the plug-in's type goes first, becomes active, the document hears message 7
// and the views refresh; one undo removes it and leaves the others.
TEST_F(CommandsTest, NewMaterialAndUndo)
{
	fakehost::Document document;
	fakehost::Material* old = document.createMaterial(VELTRA_MATERIAL_ID, "Old");
	ASSERT_TRUE(old);
	fakehost::setActiveMaterial(document, old);
	const int refreshes = fakehost::viewRefreshes();

	ASSERT_TRUE(fakehost::findCommand(NEW_MATERIAL_COMMAND_ID)->execute(document));
	ASSERT_EQ(document.materials.size(), 2u);
	fakehost::Material* made = document.materials[0].get();
	EXPECT_EQ(made->type, VELTRA_MATERIAL_ID);
	EXPECT_TRUE(made->object);
	EXPECT_EQ(made->document, &document);
	EXPECT_EQ(document.materials[1].get(), old);
	EXPECT_EQ(fakehost::activeMaterial(document), made);
	const fakehost::DocumentHistory& h = fakehost::history(document);
	ASSERT_EQ(h.messages.size(), 1u);
	EXPECT_EQ(h.messages[0].first, 7);
	EXPECT_EQ(h.messages[0].second, nullptr);
	EXPECT_EQ(fakehost::viewRefreshes(), refreshes + 1);
	EXPECT_FALSE(h.open);
	ASSERT_EQ(h.steps.size(), 1u);

	// A second one, then two undos: each removes one, newest first.
	ASSERT_TRUE(fakehost::findCommand(NEW_MATERIAL_COMMAND_ID)->execute(document));
	ASSERT_EQ(document.materials.size(), 3u);
	fakehost::Material* second = document.materials[0].get();
	EXPECT_EQ(document.materials[1].get(), made);
	ASSERT_TRUE(fakehost::doUndo(document));
	ASSERT_EQ(document.materials.size(), 2u);
	EXPECT_EQ(document.materials[0].get(), made);
	EXPECT_EQ(fakehost::activeMaterial(document), nullptr) << second;
	ASSERT_TRUE(fakehost::doUndo(document));
	ASSERT_EQ(document.materials.size(), 1u);
	EXPECT_EQ(document.materials[0].get(), old);
	EXPECT_FALSE(fakehost::doUndo(document));
}
