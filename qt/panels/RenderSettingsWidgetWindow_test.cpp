// The render settings panel inside the program's main window: it is the window's settings
// dock, shows the opened scene, and a width typed into it restarts the render at that width.

#include "qt/panels/RenderSettingsWidget.h"

#include "qt/mainwindow/MainWindow.h"
#include "qt/controls/LayerControl.h"
#include "qt/testsupport/GuiTestUtils.h"
#include "qt/testsupport/MainWindowTestUtils.h"

#include "render/integrators/MasterBuffer.h"
#include "sdk_client/RenderBuffer.h"
#include "core/FileUtils.h"

#include <QDockWidget>
#include <QImage>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using GuiTest::ModalBoxAnswerer;
using GuiTest::waitUntil;

namespace
{

// Both tests start a main window from command-line style arguments, open a scene file and use
// waitUntil to hold on until the render reaches the state they need. The panel is then driven as a
// user would drive it, and the effect is read back from the scene node, the render buffer, the
// saved image or the row labels. The ModalBoxAnswerer collects message boxes along the way, so its
// summary can explain a failed wait and its list must be empty at the end.
const std::string cornell_box = VELTRA_SOURCE_DIR "/examples/cornell_box.vls";

} // namespace


TEST(RenderSettingsWidgetWindowTest, ATypedWidthRestartsTheRenderAtThatWidth)
{
	// Settings stored by an earlier run would otherwise reach the new window, so this has to come
	// before makeWindow.
	QSettings("Brusk Technologies", "Veltra Renderer").clear();
	GuiTest::TempDir tmp;
	ModalBoxAnswerer boxes;
	const std::string out = tmp.file("halted.png");
	// The halt at 16 samples ends the render without further input, which the wait for halted and
	// the saved file below depend on.
	std::unique_ptr<MainWindow> w = GuiTest::makeWindow({ "--settings", GuiTest::smallSettings(40, 16), "-haltspp", "16", "-o", out });

	RenderSettingsWidget* panel = w->findChild<RenderSettingsWidget*>("settingsWidget");
	ASSERT_NE(nullptr, panel);
	EXPECT_EQ(w->settingsWidget, panel);
	EXPECT_EQ(panel, w->settingsDockWidget->widget());
	EXPECT_EQ(18, panel->resolutionCombo->count());

	w->openFile(cornell_box, true, "");
	ASSERT_TRUE(waitUntil([&] { return w->render_state == MainWindow::Rendering; })) << "state " << w->render_state << "\n" << boxes.summary();
	EXPECT_EQ(40, panel->rendererSettingsWidth->value());
	EXPECT_EQ(40, panel->rendererSettingsHeight->value());
	EXPECT_EQ(16, panel->numHaltSpp->value());

	// Typed and confirmed in one turn of the event loop, before the window could see a halt.
	panel->stackSelector->setCurrentIndex(0);
	panel->rendererSettingsWidth->setFocus();
	// Selecting the old text makes the digits replace 40; without it they would be added to it.
	panel->rendererSettingsWidth->selectAll();
	QTest::keyClicks(panel->rendererSettingsWidth, "56");
	QTest::keyClick(panel->rendererSettingsWidth, Qt::Key_Return);
	// Read without waiting, so the edit must reach the scene node before keyClick returns.
	EXPECT_EQ(56, w->current_scene_nodes.renderSettings->width.value);
	EXPECT_NE(MainWindow::Rendering, w->render_state); // stopped and starting again

	ASSERT_TRUE(waitUntil([&] { return GuiTest::halted(*w); })) << "state " << w->render_state << "\n" << boxes.summary();
	ASSERT_TRUE(w->render_buffer_info.nonNull());
	EXPECT_EQ(56u, w->render_buffer_info->masterBuffer->getImageWidth());
	// A file can exist before it is completely written, so the wait also asks that it decodes as
	// an image.
	ASSERT_TRUE(waitUntil([&] { return FileUtils::fileExists(out) && !QImage(QString::fromStdString(out)).isNull(); }));
	const QImage saved(QString::fromStdString(out));
	EXPECT_EQ(56, saved.width());
	// Only the width was edited, so the image is 56 by 40.
	EXPECT_EQ(40, saved.height());
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}


// Showing the "Light Layers" page draws each row's thumbnail from the render.
TEST(RenderSettingsWidgetWindowTest, TheLightLayersPageShowsEachLayersThumbnail)
{
	QSettings("Brusk Technologies", "Veltra Renderer").clear();
	ModalBoxAnswerer boxes;
	std::unique_ptr<MainWindow> w = GuiTest::makeWindow({ "--settings", GuiTest::smallSettings(32, 8, "<width>48</width>") });
	w->openFile(VELTRA_SOURCE_DIR "/qt/testdata/two_light_layers.vls", true, "");
	ASSERT_TRUE(waitUntil([&] { return GuiTest::halted(*w); })) << "state " << w->render_state << "\n" << boxes.summary();
	RenderSettingsWidget* panel = w->settingsWidget;
	ASSERT_EQ(2u, panel->layer_controls.size());
	for(LayerControl* row : panel->layer_controls)
		EXPECT_TRUE(row->XYZThumbnailLabel->pixmap(Qt::ReturnByValue).isNull());

	panel->stackSelector->setCurrentIndex(2);
	for(LayerControl* row : panel->layer_controls)
	{
		// A pixmap on one of the three labels is enough, so the test does not depend on which
		// label a row uses.
		bool drawn = false;
		for(QLabel* label : { row->RGBThumbnailLabel, row->blackbodyThumbnailLabel, row->XYZThumbnailLabel })
			drawn = drawn || !label->pixmap(Qt::ReturnByValue).isNull();
		EXPECT_TRUE(drawn);
	}
	EXPECT_TRUE(boxes.boxes().empty()) << boxes.summary();
}
