/*
 * Checks that the zoom controls agree with the view's zoom factor and that the channel chooser
 * follows the render settings. Each test is one sequence on a single viewport, where a step starts
 * from the state the last one left, so reordering steps changes the expected values. The viewport
 * is a real widget, so a QApplication must exist before the tests run.
 */
#include "qt/RenderViewport.h"

#include "qt/VeltraGraphicsView.h"

#include "sdk/SceneNodeRenderSettings.h"

#include <QComboBox>
#include <QSlider>

#include <gtest/gtest.h>

namespace
{

// Gathers the texts into one list, so a single comparison covers names, order and count.
QStringList entries(const QComboBox& box)
{
	QStringList texts;
	for(int i = 0; i < box.count(); ++i)
		texts << box.itemText(i);
	return texts;
}

} // namespace

TEST(RenderViewport, ZoomListSliderAndViewStayInStep)
{
	RenderViewport viewport;
	viewport.initScenes("");
	EXPECT_EQ(0, viewport.zoomSlider->value());
	EXPECT_EQ(QString("100%"), viewport.zoomCombo->currentText());
	EXPECT_DOUBLE_EQ(1.0, viewport.graphicsView->zoomFactor());

	viewport.zoomCombo->setCurrentIndex(viewport.zoomCombo->findText("66%"));
	EXPECT_DOUBLE_EQ(0.66, viewport.graphicsView->zoomFactor());
	// 100% is slider step 0, and 66% is expected one step below it.
	EXPECT_EQ(-1, viewport.zoomSlider->value());

	viewport.zoomCombo->setCurrentIndex(0); // 800 %
	viewport.onViewZoomed(1); // the + key: already at the top
	EXPECT_EQ(QString("800%"), viewport.zoomCombo->currentText());
	EXPECT_DOUBLE_EQ(8.0, viewport.graphicsView->zoomFactor());

	viewport.on_ResetZoomButton_clicked();
	EXPECT_EQ(0, viewport.zoomSlider->value());
	viewport.onViewZoomed(1);
	EXPECT_EQ(QString("140%"), viewport.zoomCombo->currentText());

	// While the controls are disabled the view's zoom requests change nothing.
	viewport.setZoomControlsEnabled(false);
	viewport.onViewZoomed(-1);
	// The slider still holds 1 from the step up to 140%; a request that was obeyed would have
	// brought it to 0.
	EXPECT_EQ(1, viewport.zoomSlider->value());
}

TEST(RenderViewport, ChannelListFollowsTheRenderSettings)
{
	RenderViewport viewport;
	Veltra::SceneNodeRenderSettings rs;
	rs.main_beauty_channel.set(true);
	rs.optimise_for_denoising.set(true);
	rs.light_map_baking_ob_uid.set(-1);
	viewport.updateRenderChannelList(&rs, nullptr);
	EXPECT_EQ(QStringList({ "beauty", "normals", "albedo" }), entries(*viewport.renderChannelComboBox));
	EXPECT_EQ(0, viewport.currentRenderChannelCode());

	// The chosen channel stays chosen while it is still produced.
	viewport.renderChannelComboBox->setCurrentIndex(2);
	// Depth is listed before albedo and takes its old index 2, so this tells a choice kept by name
	// from one kept by index.
	rs.depth_channel.set(true);
	viewport.updateRenderChannelList(&rs, nullptr);
	EXPECT_EQ(QString("albedo"), viewport.renderChannelComboBox->currentText());
	EXPECT_EQ(16, viewport.currentRenderChannelCode());

	// Selection by the view's keys wraps around; an index past the end does nothing.
	viewport.selectNextRenderChannelSlot();
	// Albedo is the last entry, so next goes to the first and previous comes back to the last.
	EXPECT_EQ(QString("beauty"), viewport.renderChannelComboBox->currentText());
	viewport.selectPrevRenderChannelSlot();
	EXPECT_EQ(QString("albedo"), viewport.renderChannelComboBox->currentText());
	// Four entries are listed, so the valid indices are 0 to 3.
	viewport.selectRenderChannelWithIndexSlot(9);
	EXPECT_EQ(QString("albedo"), viewport.renderChannelComboBox->currentText());
	viewport.selectRenderChannelWithIndexSlot(1);
	EXPECT_EQ(QString("normals"), viewport.renderChannelComboBox->currentText());
}
