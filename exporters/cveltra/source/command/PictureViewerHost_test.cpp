// The stand-in host's pieces behind the picture viewer's commands: the save dialog's forced
// suffix, dialog resources and the gadgets a user changes.

#include "exporters/cveltra/fakehost/AsyncDialog.h"
#include "exporters/cveltra/fakehost/PictureViewer.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{

// Both tests work through the host's one shared state, so each resets it before use. The first
// queues answers for the save dialog and reads back the path and the recorded dialogs. The second
// keeps one dialog object from failed opens through user changes and rebuilt groups to closing, so
// later checks depend on the ids and values left by earlier steps.
TEST(PictureViewerHostTest, SaveDialogForcesItsSuffix)
{
	fakehost::state().reset();
	// The suffix is matched without regard to case and otherwise appended, never swapped:
	// "/tmp/a.png" becomes "/tmp/a.png.exr".
	const std::pair<const char*, const char*> cases[] = {
		{ "/tmp/a", "/tmp/a.exr" },
		{ "/tmp/a.exr", "/tmp/a.exr" },
		{ "/tmp/a.EXR", "/tmp/a.EXR" },
		{ "/tmp/a.png", "/tmp/a.png.exr" },
		{ "/tmp/\xc3\xa4rger", "/tmp/\xc3\xa4rger.exr" },
	};
	for(const auto& c : cases)
	{
		fakehost::state().fileDialogAnswers = { std::string(c.first) };
		std::string chosen;
		ASSERT_TRUE(fakehost::fileSelectSave(chosen, fakehost::FILESELECTTYPE_IMAGES, "Save", "exr")) << c.first;
		EXPECT_EQ(chosen, c.second);
	}
	// An empty answer is a cancel: the call fails and leaves the caller's path alone, but the
	// dialog is still recorded, giving 5 + 1 = 6.
	fakehost::state().fileDialogAnswers = { std::nullopt };
	std::string chosen = "kept";
	EXPECT_FALSE(fakehost::fileSelectSave(chosen, fakehost::FILESELECTTYPE_IMAGES, "Save", "exr"));
	EXPECT_EQ(chosen, "kept");
	ASSERT_EQ(fakehost::state().fileDialogs.size(), std::size(cases) + 1);
	EXPECT_EQ(fakehost::state().fileDialogs.back().mode, fakehost::SELECT_SAVE);
	EXPECT_EQ(fakehost::state().fileDialogs.back().title, "Save");
}

class ResourceDialog : public fakehost::AsyncDialog
{
public:
	bool createLayout() override { return loadDialogResource(77); }
	bool initValues() override { return true; }
	bool command(int32_t id, const fakehost::Container&) override
	{
		commands.push_back(id);
		return true;
	}
	std::vector<int32_t> commands;
};

TEST(PictureViewerHostTest, DialogResourcesAndUserChanges)
{
	TestUtils::TempDir tmp("cveltra_dialog_resource");
	fakehost::state().reset();
	fakehost::state().pluginDirectory = tmp.path();
	// An ofstream creates no directories, so without this the writes would fail silently.
	std::filesystem::create_directories(tmp.file("res/dialogs"));
	const auto write = [&](const std::string& text) { std::ofstream(tmp.file("res/dialogs/77.res")) << text; };
	ResourceDialog d;
	// No file, an unknown kind, a missing parent, an entry outside a pop-up: not opened.
	for(const char* text : { (const char*)nullptr, "knob 1 0 x\n", "float 2 9 x\n", "group 1 0 g\nentry 3 1 e\n" })
	{
		// The null case has to come first, as the file is missing only until the first write.
		if(text)
			write(text);
		EXPECT_FALSE(d.open(5, 0, 0, 10, 10)) << (text ? text : "none");
		EXPECT_FALSE(d.isOpen());
	}
	// Each line gives kind, id, parent id and name, with parent 0 at the top. For an entry the
	// first number is its value and the second its pop-up.
	write("# a dialog\ngroup 1 0 G\nradiogroup 2 1 R\nradio 3 2 a\nradio 4 2 b\npopup 5 1 P\nentry 0 5 none\nentry 8 5 eight\nfloat 6 1 F\ngroup 9 0 rows\n");
	ASSERT_TRUE(d.open(5, 0, 0, 10, 10));
	EXPECT_EQ(fakehost::findOpenDialog(5), &d);
	EXPECT_EQ(d.childrenOf(1), (std::vector<int32_t>{ 2, 5, 6 }));
	EXPECT_EQ(d.childrenOf(2), (std::vector<int32_t>{ 3, 4 }));
	EXPECT_EQ(d.entriesOf(5).size(), 2u);
	// Only offered choices; a field keeps to its range; each change reaches the command.
	EXPECT_FALSE(d.userChoose(2, 5));
	// A radio group's value is the id of the chosen button.
	EXPECT_TRUE(d.userChoose(2, 4));
	EXPECT_FALSE(d.userChoose(5, 7));
	EXPECT_TRUE(d.userChoose(5, 8));
	ASSERT_TRUE(d.setFloat(6, 3, 0, 10, 1, fakehost::FORMAT_REAL, 0, 5));
	EXPECT_TRUE(d.userSetFloat(6, 20));
	double v = 0;
	EXPECT_TRUE(d.getFloat(6, v));
	EXPECT_EQ(v, 10);
	EXPECT_FALSE(d.userSetFloat(2, 1));
	// One 6 only: setFloat sends no command, nor do the three refused changes.
	EXPECT_EQ(d.commands, (std::vector<int32_t>{ 2, 5, 6 }));
	int32_t chosen = 0;
	EXPECT_TRUE(d.getInt32(2, chosen));
	EXPECT_EQ(chosen, 4);
	EXPECT_TRUE(d.getInt32(5, chosen));
	EXPECT_EQ(chosen, 8);
	// Groups built at run time, nested, and emptied again.
	ASSERT_TRUE(d.layoutFlushGroup(9));
	d.groupBegin(10, 1, "row");
	d.groupBorder(fakehost::BORDER_WITH_TITLE);
	d.addCheckbox(11, "On");
	d.groupEnd();
	d.addColorField(12);
	// Group 10 is already closed, and the flushed group 9 doesn't count as one to end.
	EXPECT_FALSE(d.groupEnd());
	EXPECT_EQ(d.childrenOf(9), (std::vector<int32_t>{ 10, 12 }));
	EXPECT_EQ(d.childrenOf(10), std::vector<int32_t>{ 11 });
	EXPECT_TRUE(d.userSetBool(11, true));
	// Flushing also removes nested gadgets, such as checkbox 11 inside group 10.
	ASSERT_TRUE(d.layoutFlushGroup(9));
	EXPECT_TRUE(d.childrenOf(9).empty());
	EXPECT_EQ(d.gadget(11), nullptr);
	EXPECT_EQ(fakehost::deliverDialogMessages(), 1);
	EXPECT_EQ(d.messages, 1);
	d.close();
	EXPECT_EQ(fakehost::deliverDialogMessages(), 0);
}

} // namespace
