/*
 * Drives the four-curve editor through real Qt events and checks its effect on a small scene. The
 * fixture gives each test a fresh root, a settings node with four different curves and a shown
 * widget. The tests switch channels, press Reset and delete knots, then read the outcome from the
 * curve nodes, the nodeChanged signal and the root's set of changed nodes. A subclass counts
 * setNode calls, which shows whether the channel slot ran. The last test takes away the scene or
 * the curves and expects that nothing gets edited.
 */
#include "qt/controls/CurvesWidget.h"

#include "qt/controls/SceneNodeMetaType.h"

#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeCurve1D.h"
#include "sdk/SceneNodeRenderSettings.h"

#include <QMetaMethod>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Counts the node editor's setNode calls, to tell a run of the channel slot from none.
class CountingCurvesWidget : public CurvesWidget
{
public:
	// setNode is virtual, so calls made inside CurvesWidget land here too. The count goes up
	// before the base runs, so a call with a null node counts as well.
	void setNode(Veltra::SceneNodeRef node) override
	{
		++set_node_calls;
		CurvesWidget::setNode(node);
	}
	int set_node_calls = 0;
};

// Knots and values pair up by index, so both lists need the same length.
Reference<Veltra::SceneNodeCurve1D> makeCurve(std::initializer_list<float> knots, std::initializer_list<float> values)
{
	return new Veltra::SceneNodeCurve1D(Veltra::Vector<float>(knots), Veltra::Vector<float>(values));
}

// Gives gtest a type it can compare by element and print when a check fails.
std::vector<float> toStd(const Veltra::Vector<float>& v)
{
	return std::vector<float>(v.begin(), v.end());
}

// A scene whose render settings hold four different curves, all registered.
class CurvesWidgetTest : public testing::Test
{
protected:
	void SetUp() override
	{
		qRegisterMetaType<Veltra::SceneNodeRef>(); // for the spies on the base's signal
		root = new Veltra::SceneNodeRoot();
		settings = new Veltra::SceneNodeRenderSettings();
		// Channels 1 and 2 both have three knots, so a knot count alone can't tell them apart; the
		// tests compare node pointers as well.
		curves = {
			makeCurve({ 0, 1 }, { 0, 1 }),
			makeCurve({ 0, 0.5f, 1 }, { 0, 0.6f, 1 }),
			makeCurve({ 0, 0.3f, 1 }, { 0.1f, 0.2f, 0.9f }),
			makeCurve({ 0, 0.2f, 0.8f, 1 }, { 0, 0.1f, 0.7f, 1 }),
		};
		settings->colour_curves = new Veltra::ColourCurves(curves[0], curves[1], curves[2], curves[3]);
		root->addNode(settings);
		for(const auto& c : curves)
			root->addNode(c);
		// Empties the set after the additions, so a curve found in it later was put there by the
		// test's own edit.
		root->clearChangedNodes();
		widget.resize(280, 354);
		widget.show();
	}

	bool inChangedSet(const Veltra::SceneNodeRef& node) const { return root->changed_nodes.contains(node); }

	Reference<Veltra::SceneNodeRoot> root;
	Reference<Veltra::SceneNodeRenderSettings> settings;
	std::vector<Reference<Veltra::SceneNodeCurve1D>> curves;
	// Declared last and so destroyed first, while the references above still hold the scene, its
	// mutex and the curves.
	CountingCurvesWidget widget;
};

} // namespace

TEST_F(CurvesWidgetTest, SlotsStandInTheirOrderAndTheTypeIsTheCurve)
{
	const QMetaObject& mo = CurvesWidget::staticMetaObject;
	const std::vector<std::string> expected = { "on_resetButton_clicked()", "on_channelComboBox_currentIndexChanged(int)",
		"nodeChangedSlot(Veltra::SceneNodeRef)" };
	// methodOffset skips the inherited methods. The sizes must match before the loop, since it
	// indexes both lists with the same i.
	ASSERT_EQ((int)expected.size(), mo.methodCount() - mo.methodOffset());
	for(size_t i = 0; i < expected.size(); ++i)
		EXPECT_EQ(expected[i], mo.method(mo.methodOffset() + (int)i).methodSignature().toStdString());
	EXPECT_EQ(16, widget.getNodeType());
	ASSERT_EQ(4, widget.channelComboBox->count());
	// Row 3 stands for curves[3]; the box rows follow the order of the four curves in the
	// settings.
	EXPECT_EQ(QString("Blue"), widget.channelComboBox->itemText(3));
	EXPECT_EQ(QString("curve_editor"), widget.curve_editor->objectName());
}

TEST_F(CurvesWidgetTest, ASceneShowsTheOverallCurveWithoutRunningTheChannelSlot)
{
	widget.channelComboBox->setCurrentIndex(2); // no render settings yet: nothing happens
	EXPECT_EQ(0, widget.set_node_calls);
	EXPECT_TRUE(widget.curve_editor->curve_node.isNull());

	widget.setRenderSettings(settings);
	// The box goes from row 2 back to row 0 during this call. Had the channel slot run on that
	// change, the count would be 2.
	EXPECT_EQ(1, widget.set_node_calls); // setRenderSettings' own call only
	EXPECT_EQ(0, widget.channelComboBox->currentIndex());
	EXPECT_EQ(curves[0].getPointer(), widget.curve_node.getPointer());
	EXPECT_EQ(curves[0].getPointer(), widget.curve_editor->curve_node.getPointer());
	EXPECT_EQ(&root->mutex, widget.curve_editor->scene_mutex);

	for(int i = 0; i < 4; ++i)
	{
		// Qt signals only a real change of row. For i = 0 the box already stands at 0, so it goes
		// to 3 first and then back; for 1 to 3 the first call makes the change and the second does
		// nothing.
		widget.channelComboBox->setCurrentIndex(i == 0 ? 3 : i);
		widget.channelComboBox->setCurrentIndex(i);
		EXPECT_EQ(curves[i].getPointer(), widget.curve_editor->curve_node.getPointer()) << i;
		EXPECT_EQ(curves[i].getPointer(), widget.curve_node.getPointer()) << i;
		// Stops the test on null, because the next line dereferences the spline.
		ASSERT_FALSE(widget.curve_editor->spline.isNull());
		EXPECT_EQ(curves[i]->knots.size(), widget.curve_editor->spline->numKeys()) << i;
	}

	// The loop left the box at row 3, so the row 0 expected below shows that null settings reset
	// the box too.
	widget.setRenderSettings(Veltra::SceneNodeRef());
	EXPECT_TRUE(widget.curve_node.isNull());
	EXPECT_TRUE(widget.curve_editor->curve_node.isNull());
	EXPECT_EQ(nullptr, widget.curve_editor->scene_mutex);
	EXPECT_EQ(0, widget.channelComboBox->currentIndex());
}

TEST_F(CurvesWidgetTest, ResetGivesTheIdentityCurveAndTheInitialView)
{
	widget.setRenderSettings(settings);
	widget.channelComboBox->setCurrentIndex(3);
	CurveEditorWidget* editor = widget.curve_editor;
	// Each view value differs from the one Reset must restore, so a value left alone would show.
	editor->offset_x = 0.3f;
	editor->offset_y = -1.2f;
	editor->zoom = 4;
	editor->selected_index = 2;
	QSignalSpy changed(&widget, &BaseNodeEditor::nodeChanged);
	QTest::mouseClick(widget.resetButton, Qt::LeftButton);

	// Five evenly spaced knots with values equal to them. Quarters are exact in binary floating
	// point, so comparing with == is sound.
	const std::vector<float> identity = { 0, 0.25f, 0.5f, 0.75f, 1 };
	EXPECT_EQ(identity, toStd(curves[3]->knots));
	EXPECT_EQ(identity, toStd(curves[3]->values));
	EXPECT_EQ(-0.5f, editor->offset_x);
	EXPECT_EQ(-0.5f, editor->offset_y);
	EXPECT_EQ(0.85f, editor->zoom);
	// Index 2 still names a key, since the new curve has five.
	EXPECT_EQ(2, editor->selected_index); // the selection stays
	EXPECT_EQ(5u, editor->spline->numKeys());
	ASSERT_EQ(1, changed.count());
	EXPECT_EQ(curves[3].getPointer(), changed[0][0].value<Veltra::SceneNodeRef>().getPointer());
	EXPECT_TRUE(inChangedSet(curves[3]));
	EXPECT_EQ(std::vector<float>({ 0, 1 }), toStd(curves[0]->knots)); // the other curves stay
}

TEST_F(CurvesWidgetTest, EditsOfTheSurfaceAreReportedByThePanel)
{
	widget.setRenderSettings(settings);
	widget.channelComboBox->setCurrentIndex(1);
	QSignalSpy changed(&widget, &BaseNodeEditor::nodeChanged);
	CurveEditorWidget* editor = widget.curve_editor;
	// Picks the middle knot of { 0, 0.5, 1 }; deleting it leaves the two end knots.
	editor->selected_index = 1;
	QTest::keyClick(editor, Qt::Key_Delete);
	EXPECT_EQ(std::vector<float>({ 0, 1 }), toStd(curves[1]->knots));
	ASSERT_EQ(1, changed.count());
	// The signal comes from the panel, not the surface, and carries the edited curve rather than
	// the settings node.
	EXPECT_EQ(curves[1].getPointer(), changed[0][0].value<Veltra::SceneNodeRef>().getPointer());
	EXPECT_TRUE(inChangedSet(curves[1]));
}

TEST_F(CurvesWidgetTest, SettingsOutsideASceneOrWithoutCurvesDisableEditing)
{
	// The top node above the settings is not a root: no mutex, nothing is edited.
	Reference<Veltra::SceneNodeCamera> camera = new Veltra::SceneNodeCamera();
	Reference<Veltra::SceneNodeRenderSettings> stray = new Veltra::SceneNodeRenderSettings();
	Reference<Veltra::SceneNodeCurve1D> curve = makeCurve({ 0, 0.5f, 1 }, { 0, 0.2f, 1 });
	// One curve fills all four channels, so the row of the box has no influence on what is shown.
	stray->colour_curves = new Veltra::ColourCurves(curve, curve, curve, curve);
	// Sets the link by hand instead of through addNode. The camera reference above keeps the
	// target alive.
	stray->root = camera.getPointer();
	widget.setRenderSettings(stray);
	EXPECT_EQ(curve.getPointer(), widget.curve_editor->curve_node.getPointer());
	EXPECT_EQ(nullptr, widget.curve_editor->scene_mutex);

	QSignalSpy changed(&widget, &BaseNodeEditor::nodeChanged);
	QTest::mouseClick(widget.resetButton, Qt::LeftButton);
	CurveEditorWidget* editor = widget.curve_editor;
	// 0.75 lies halfway between the knots 0.5 and 1, and 0.6 halfway between their values 0.2 and
	// 1, so the press falls well away from the existing knots.
	const QPointF p = editor->toWidget(QPointF(0.75, 0.6));
	QTest::mousePress(editor, Qt::LeftButton, Qt::NoModifier, p.toPoint());
	// Selects the middle knot so that Delete has a target; with a scene above the settings the
	// same key removes it, as the previous test shows.
	editor->selected_index = 1;
	QTest::keyClick(editor, Qt::Key_Delete);
	EXPECT_EQ(std::vector<float>({ 0, 0.5f, 1 }), toStd(curve->knots));
	EXPECT_EQ(std::vector<float>({ 0, 0.2f, 1 }), toStd(curve->values));
	EXPECT_EQ(0, changed.count());

	// Settings without curves: an empty surface; the channel box does nothing.
	Reference<Veltra::SceneNodeRenderSettings> plain = new Veltra::SceneNodeRenderSettings();
	// These settings do belong to the scene, so it is the lack of curves, not of a mutex, that
	// stops the editing here.
	root->addNode(plain);
	widget.setRenderSettings(plain);
	EXPECT_TRUE(widget.curve_editor->curve_node.isNull());
	// Taken after setRenderSettings, so that only a call caused by the channel box could raise it.
	const int calls = widget.set_node_calls;
	widget.channelComboBox->setCurrentIndex(2);
	EXPECT_EQ(calls, widget.set_node_calls);
	EXPECT_TRUE(widget.curve_editor->curve_node.isNull());
	QTest::mouseClick(widget.resetButton, Qt::LeftButton);
	EXPECT_EQ(0, changed.count());
}
