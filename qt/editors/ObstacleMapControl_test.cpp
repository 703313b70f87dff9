/*
 * Tests the obstacle-map control with real image files in a temporary environment. A path typed
 * into the field goes through the line edit's editingFinished to the changed signal and then to
 * the preview, and a log taken at the signal proves that order. A path set from code takes the
 * other route, where the test calls updatePreview itself and expects no signal.
 */
#include "qt/editors/ObstacleMapControl.h"

#include "qt/controls/FileSelectWidget.h"
#include "qt/testsupport/TextureTestImages.h"
#include "core/FileUtils.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>

#include "qt/testsupport/GuiTestUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TextureTest;

namespace
{

// Records, at each changed, whether the preview was showing: the signal comes before the update.
struct ChangeLog
{
	// The connection has no context object and captures this, so the log has to live as long as
	// the control can still emit.
	explicit ChangeLog(ObstacleMapControl& c)
	{
		QObject::connect(&c, &ObstacleMapControl::changed, [this, &c] {
			preview_shown_at_change.push_back(c.previewImage->isVisibleTo(&c));
			paths.push_back(c.obstacleImagePath->filename().toStdString());
		});
	}
	std::vector<bool> preview_shown_at_change;
	std::vector<std::string> paths;
};

void choosePath(ObstacleMapControl& c, const std::string& path)
{
	// setText alone does not emit editingFinished, which Qt ties to Return or loss of focus, so
	// the test emits it.
	c.obstacleImagePath->filePath->setText(QString::fromStdString(path));
	emit c.obstacleImagePath->filePath->editingFinished();
}

} // namespace


TEST(ObstacleMapControl, FormStartsWithoutPreview)
{
	Environment env;
	ObstacleMapControl c;
	EXPECT_EQ(c.size(), QSize(171, 126));
	EXPECT_EQ(c.windowTitle(), "Form");
	EXPECT_FALSE(c.previewImage->isVisibleTo(&c));
	EXPECT_EQ(c.previewImage->minimumSize(), QSize(100, 100));
	EXPECT_EQ(c.previewImage->maximumSize(), QSize(100, 100));
	EXPECT_TRUE(c.previewImage->text().isEmpty());
}

TEST(ObstacleMapControl, ChangedComesFirstThenALoadableImageShowsGreyAndOthersHideIt)
{
	Environment env;
	// A colour image: the preview shows it as grey levels, brighter where the image is brighter.
	const std::string image = env.file("obstacle.png");
	// The left half has channels 20, 30, 40 and the right half 230, 220, 210. Any grey mix lies
	// within those ranges, so the halves stay at least 170 apart, well over the 100 tested below.
	writePNG8(image, 200, 50, 3, [](uint32_t x, uint32_t, uint32_t c) { return (uint8_t)(x < 100 ? 20 + c * 10 : 230 - c * 10); });
	const std::string broken = env.file("broken.png");
	FileUtils::writeEntireFile(broken, std::string("not a picture"));

	ObstacleMapControl c;
	ChangeLog log(c);

	choosePath(c, image);
	ASSERT_TRUE(c.previewImage->isVisibleTo(&c));
	ASSERT_FALSE(c.previewImage->pixmap(Qt::ReturnByValue).isNull());
	const QImage shown = c.previewImage->pixmap(Qt::ReturnByValue).toImage();
	// 200 by 50 is halved to 100 by 25, so x = 10 falls in the dark half and x = 90 in the bright
	// one.
	EXPECT_EQ(shown.size(), QSize(100, 25)); // the longer side 100 pixels
	EXPECT_TRUE(shown.isGrayscale());
	const QColor dark = shown.pixelColor(10, 12), bright = shown.pixelColor(90, 12);
	EXPECT_EQ(dark.red(), dark.green());
	EXPECT_EQ(bright.red(), bright.blue());
	EXPECT_LT(dark.red() + 100, bright.red());

	choosePath(c, broken);
	EXPECT_FALSE(c.previewImage->isVisibleTo(&c));
	choosePath(c, image);
	EXPECT_TRUE(c.previewImage->isVisibleTo(&c));
	choosePath(c, env.file("missing.png"));
	EXPECT_FALSE(c.previewImage->isVisibleTo(&c));
	choosePath(c, image);
	choosePath(c, "");
	EXPECT_FALSE(c.previewImage->isVisibleTo(&c));

	// Each change was reported once, with the new path already in the field and the preview of
	// the previous path still as it was.
	EXPECT_EQ(log.paths, std::vector<std::string>({ image, broken, image, env.file("missing.png"), image, "" }));
	// Each entry tells whether the path before it had a preview: nothing, image, broken, image,
	// missing, image.
	EXPECT_EQ(log.preview_shown_at_change, std::vector<bool>({ false, true, false, true, false, true }));
	EXPECT_EQ(c.obstacleImagePath->filename().toStdString(), "");
}

TEST(ObstacleMapControl, UpdatePreviewFollowsAPathSetWithoutSignals)
{
	Environment env;
	const std::string image = env.file("grey.png");
	// The sum is at most 255 + 255, so half of it still fits a byte.
	writePNG8(image, 256, 256, 1, [](uint32_t x, uint32_t y, uint32_t) { return (uint8_t)((x + y) / 2); });

	ObstacleMapControl c;
	QSignalSpy changed(&c, SIGNAL(changed()));
	// Setting the path from code emits nothing here, so the preview has to be refreshed by hand.
	c.obstacleImagePath->setFilename(QString::fromStdString(image));
	c.updatePreview();
	EXPECT_TRUE(c.previewImage->isVisibleTo(&c));
	EXPECT_EQ(c.previewImage->pixmap(Qt::ReturnByValue).size(), QSize(100, 100));
	c.obstacleImagePath->setFilename("");
	c.updatePreview();
	EXPECT_FALSE(c.previewImage->isVisibleTo(&c));
	EXPECT_EQ(changed.count(), 0);
}

TEST(ObstacleMapControl, TheMetaObjectTable)
{
	EXPECT_EQ(std::vector<std::string>({ "sig public changed()", "slot private settingsChanged()" }),
		GuiTest::declaredMethods(ObstacleMapControl::staticMetaObject));
}
