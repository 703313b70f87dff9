/*
 * Checks the editor window from outside: edits on its texture control have to come out as the
 * window's own signals with channel and material attached, and its geometry has to survive from
 * one window to the next. The geometry test works on the real settings entry, so it clears that
 * entry first.
 */
#include "qt/editors/TextureEditorDialog.h"

#include "qt/editors/TextureControl2.h"
#include "qt/controls/VeltraDoubleSpinBox.h"
#include "qt/testsupport/GuiTestUtils.h"

#include <QApplication>
#include <QSettings>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// One received signal of either kind, so that a single list keeps the order across both signals.
struct Report
{
	int kind; // 0 changed, 1 reload
	UIChannelType channel;
	uint32_t uid;
	std::string path;
};

} // namespace


TEST(TextureEditorDialog, ForwardsTheControlsReportsTaggedWithItsChannelAndMaterial)
{
	// Passed in only to show that the window doesn't become its child.
	QWidget parent;
	UIParamUnits units;
	units.suffix = " m";
	units.scale = 0.5;
	TextureEditorDialog d(&parent, ChannelRoughness, Veltra::SceneNodeUID(42), units);
	EXPECT_TRUE(d.parent() == nullptr) << "always a window of its own";
	EXPECT_TRUE(d.isWindow());
	EXPECT_EQ(d.channel_type, ChannelRoughness);
	EXPECT_EQ(d.material_uid.value(), 42u);
	EXPECT_EQ(d.units.suffix.toStdString(), " m");

	std::vector<Report> reports;
	QObject::connect(&d, &TextureEditorDialog::textureChanged,
		[&](UIChannelType c, Veltra::SceneNodeUID uid) { reports.push_back({ 0, c, uid.value(), "" }); });
	QObject::connect(&d, &TextureEditorDialog::reloadTexture,
		[&](UIChannelType c, Veltra::SceneNodeUID uid, const std::string& path) { reports.push_back({ 1, c, uid.value(), path }); });

	UITextureRef tex = new UITexture(); // no file: the reload path is empty
	// Leaves the control no reason to touch the exponent, so that setTexture is expected to be
	// silent.
	tex->exponentSet = true;
	d.textureControl->setTexture(tex, ChannelRoughness, units);
	EXPECT_TRUE(reports.empty());
	d.textureControl->spinA->setValue(3);
	// 3 typed at a scale of 0.5 is stored as 1.5.
	EXPECT_EQ(tex->a, 1.5);
	d.textureControl->reloadImageButton->click();

	ASSERT_EQ(reports.size(), 2u);
	EXPECT_EQ(reports[0].kind, 0);
	EXPECT_EQ(reports[0].channel, ChannelRoughness);
	EXPECT_EQ(reports[0].uid, 42u);
	EXPECT_EQ(reports[1].kind, 1);
	EXPECT_EQ(reports[1].channel, ChannelRoughness);
	EXPECT_EQ(reports[1].uid, 42u);
	EXPECT_EQ(reports[1].path, "") << "an empty path is still forwarded";
}

TEST(TextureEditorDialog, ReopensWhereItWasClosed)
{
	// Without this, a position left by an earlier run would replace the form's own size.
	QSettings("Brusk Technologies", "Veltra Renderer").remove("textureeditor/geometry");
	QRect moved;
	{
		TextureEditorDialog first(nullptr, ChannelColour, Veltra::SceneNodeUID(1), UIParamUnits());
		EXPECT_EQ(first.size(), QSize(663, 378)) << "the form's size the first time";
		first.show();
		first.setGeometry(QRect(137, 91, 700, 420));
		// The window system may place a window with a delay, so the test waits for the position
		// before it records it.
		ASSERT_TRUE(GuiTest::waitUntil([&] { return first.geometry().topLeft() == QPoint(137, 91); }, 5000));
		moved = first.geometry();
		// Runs closeEvent, which writes the geometry; destroying the window alone would not.
		first.close();
	}
	EXPECT_FALSE(QSettings("Brusk Technologies", "Veltra Renderer").value("textureeditor/geometry").toByteArray().isEmpty());

	// Another channel and another material on purpose: the stored geometry is shared by all of
	// them.
	TextureEditorDialog second(nullptr, ChannelBump, Veltra::SceneNodeUID(2), UIParamUnits());
	EXPECT_EQ(second.geometry(), moved);
}

TEST(TextureEditorDialogTable, TheMetaObjectTable)
{
	// Names and parameter types in declaration order; the connections made from strings in the
	// constructor depend on them at run time.
	EXPECT_EQ(std::vector<std::string>({
		"sig public textureChanged(UIChannelType,Veltra::SceneNodeUID)",
		"sig public reloadTexture(UIChannelType,Veltra::SceneNodeUID,std::string)",
		"slot private textureControlChanged()",
		"slot private textureControlReloadTexture(std::string)" }),
		GuiTest::declaredMethods(TextureEditorDialog::staticMetaObject));
}
