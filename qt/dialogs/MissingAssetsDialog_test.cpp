/*
 * Checks the dialog's log text across several reports and a clear, and then that destroying a
 * dialog leaves a geometry which a second one can restore.
 */
#include "qt/dialogs/MissingAssetsDialog.h"

#include "sdk_client/SDKMessages.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>

#include <gtest/gtest.h>

namespace
{

Veltra::AssetsMissingMessage missingMessage(std::initializer_list<const char*> paths)
{
	Veltra::Vector<Veltra::String> v;
	for(const char* p : paths)
		v.push_back(Veltra::String(p));
	return Veltra::AssetsMissingMessage(v);
}

// Reports accumulate, each a header and its tab-indented paths in order, until Clear.
TEST(MissingAssetsDialog, ReportsAccumulateUntilCleared)
{
	MissingAssetsDialog d(nullptr);
	EXPECT_FALSE(d.shown_for_scene);
	EXPECT_TRUE(d.missingAssetsLog->isReadOnly());
	d.addMissingAssets(missingMessage({ "tex/wood.png", "C:\\maps\\stone bump.exr" }), "/scenes/room one.vls");
	// A message without paths still adds its header line, and the empty scene path after it gives
	// a pair of quotes with nothing between.
	d.addMissingAssets(missingMessage({}), "/scenes/empty.vls");
	d.addMissingAssets(missingMessage({ "/tex/ünïcode.jpg" }), "");
	EXPECT_EQ(QString::fromUtf8("The scene \"/scenes/room one.vls\" is missing textures:\n"
		"\ttex/wood.png\n"
		"\tC:\\maps\\stone bump.exr\n"
		"The scene \"/scenes/empty.vls\" is missing textures:\n"
		"The scene \"\" is missing textures:\n"
		"\t/tex/ünïcode.jpg"), d.missingAssetsLog->toPlainText());

	d.clearLogBtn->click();
	EXPECT_EQ(QString(), d.missingAssetsLog->toPlainText());
	d.addMissingAssets(missingMessage({ "a.png" }), "b.vls");
	EXPECT_EQ(QString("The scene \"b.vls\" is missing textures:\n\ta.png"), d.missingAssetsLog->toPlainText());
}

TEST(MissingAssetsDialog, TheDestructorSavesTheGeometry)
{
	// Removes any value from an earlier run, which could otherwise satisfy the check below.
	QSettings("Brusk Technologies", "Veltra Renderer").remove("missing_assets_dialog/geometry");
	{
		MissingAssetsDialog d(nullptr);
		d.show();
		d.resize(640, 421);
	}
	// The inner scope has ended, so the first dialog's destructor has stored 640 by 421. The
	// constructor does not restore geometry, so the test does it as an owner would.
	MissingAssetsDialog next(nullptr);
	ASSERT_TRUE(next.restoreGeometry(QSettings("Brusk Technologies", "Veltra Renderer").value("missing_assets_dialog/geometry").toByteArray()));
	EXPECT_EQ(QSize(640, 421), next.size());
}

} // namespace
