/*
 * Drives a live CurveEditorWidget with synthetic mouse and key events, then compares the node's
 * data, the scene's changed set and the nodeChanged reports with expectations from an
 * independently built spline. makeCurve registers a curve and clears the changed set; show then
 * hands it to the editor with the root's mutex. Curve points pass through the editor's own mapping
 * to become pixel positions, so expectations follow the current offset and zoom. One test makes
 * random edits from a fixed seed, others pin single cases, and the last one examines painted
 * pixels.
 */
#include "qt/controls/CurveEditorWidget.h"

#include "sdk/SceneNodeCurve1D.h"
#include "core/TestUtils.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace
{

// A curve registered in a scene, shown in an editor of 300 x 240 pixels (not square, so that
// width and height cannot be mixed up unseen).
class CurveEditorTest : public testing::Test
{
protected:
	void SetUp() override
	{
		root = new Veltra::SceneNodeRoot();
		editor.resize(300, 240);
		editor.show();
	}

	// Adding the node may itself mark it as changed, so the set is cleared last; whatever
	// inChangedSet finds later then comes from an edit.
	Reference<Veltra::SceneNodeCurve1D> makeCurve(const std::vector<float>& knots, const std::vector<float>& values)
	{
		Veltra::Vector<float> k, v;
		for(float x : knots)
			k.push_back(x);
		for(float y : values)
			v.push_back(y);
		Reference<Veltra::SceneNodeCurve1D> c = new Veltra::SceneNodeCurve1D(k, v);
		root->addNode(c);
		root->clearChangedNodes();
		return c;
	}

	void show(const Reference<Veltra::SceneNodeCurve1D>& c)
	{
		curve = c;
		editor.setCurveNode(curve, &root->mutex);
	}

	bool inChangedSet() const
	{
		return root->changed_nodes.contains(Veltra::SceneNodeRef(curve.getPointer()));
	}

	// Built afresh from the node's current arrays, not taken from editor.spline, so a stale spline
	// in the editor shows up as a mismatch.
	SplineFloat splineOfNode() const
	{
		SplineFloat s;
		s.build(std::vector<float>(curve->knots.begin(), curve->knots.end()), std::vector<float>(curve->values.begin(), curve->values.end()));
		return s;
	}

	// Rounds because mouse events carry whole pixels; the result lies at most half a pixel off per
	// axis, about 0.71 pixels in all. Tests that need exact curve values must map the rounded
	// position back with toCurve.
	QPoint pixelOf(float x, float y) const
	{
		const QPointF p = editor.toWidget(QPointF(x, y));
		return QPoint((int)std::lround(p.x()), (int)std::lround(p.y()));
	}

	// Pixel distance from a widget position to the nearest knot of the node's curve; index out.
	double nearestKnotPixels(const QPoint& pos, int& index) const
	{
		const SplineFloat s = splineOfNode();
		double best = 1e30;
		index = -1;
		for(size_t k = 0; k < s.numKeys(); ++k)
		{
			const QPointF p = editor.toWidget(QPointF(s.x[k], s.y[k]));
			const double d = std::hypot(p.x() - pos.x(), p.y() - pos.y());
			// The strict comparison keeps the lower index on ties, the same rule as the editor's
			// nearestKnot.
			if(d < best)
			{
				best = d;
				index = (int)k;
			}
		}
		return best;
	}

	// The curve x of sample i of the press's curve hit test (max(w, h) / 16 samples from the
	// left edge to the right edge).
	float sampleX(int i) const
	{
		const int n = std::max(editor.width(), editor.height()) / 16;
		const float left = (float)editor.toCurve(QPointF(0, 0)).x(), right = (float)editor.toCurve(QPointF(editor.width(), 0)).x();
		// At 300 x 240 there are 18 samples, 300 / 17 = 17.6 pixels apart. The reciprocal is
		// multiplied in, as a plain division by n - 1 may round differently and the insertion test
		// compares an inserted knot with this value exactly.
		return left + (right - left) * ((float)i * (1.f / (float)(n - 1)));
	}

	// QTest::mouseMove takes neither buttons nor modifiers, so the event is built by hand.
	// sendEvent delivers it before returning, hence results can be checked at once, and the
	// position may lie outside the widget.
	void move(const QPoint& pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
	{
		QMouseEvent e(QEvent::MouseMove, pos, editor.mapToGlobal(pos), Qt::NoButton, buttons, modifiers);
		QApplication::sendEvent(&editor, &e);
	}

	void checkCurveInvariants() const
	{
		// The fatal check comes first, but it leaves only this function, not the calling test.
		ASSERT_EQ(curve->knots.size(), curve->values.size());
		EXPECT_GE(curve->knots.size(), 2u);
		EXPECT_TRUE(std::is_sorted(curve->knots.begin(), curve->knots.end()));
		EXPECT_GE(editor.zoom, 0.25f);
		EXPECT_LE(editor.zoom, 8.f);
	}

	// Members are destroyed in reverse order, so the editor, which holds a plain pointer to the
	// root's mutex, goes before the root. Keep root declared ahead of editor.
	Reference<Veltra::SceneNodeRoot> root;
	Reference<Veltra::SceneNodeCurve1D> curve;
	CurveEditorWidget editor;
};

// Knots followed by values in one vector: each point adds two entries, so a size of 4 means two
// points.
std::vector<float> nodeData(const Veltra::SceneNodeCurve1D& c)
{
	std::vector<float> d(c.knots.begin(), c.knots.end());
	d.insert(d.end(), c.values.begin(), c.values.end());
	return d;
}

bool isBackground(QRgb p)
{
	return qRed(p) == 108 && qGreen(p) == 108 && qBlue(p) == 108;
}

} // namespace

TEST_F(CurveEditorTest, TheViewMapsTheUnitSquareIntoTheMiddle)
{
	EXPECT_EQ(Qt::StrongFocus, editor.focusPolicy());
	// Without mouse tracking Qt sends move events only while a button is down, and hovering could
	// not highlight a point.
	EXPECT_TRUE(editor.hasMouseTracking());
	EXPECT_EQ(-1, editor.selected_index);
	// s = 240 * 0.85 = 204 pixels per unit; the square's centre is the widget's.
	EXPECT_FLOAT_EQ(204.f, editor.pixelScale());
	const QPointF centre = editor.toWidget(QPointF(0.5, 0.5));
	EXPECT_NEAR(150.0, centre.x(), 1e-4);
	EXPECT_NEAR(120.0, centre.y(), 1e-4);
	const QPointF top_right = editor.toWidget(QPointF(1, 1));
	EXPECT_NEAR(150.0 + 102, top_right.x(), 1e-4);
	EXPECT_NEAR(120.0 - 102, top_right.y(), 1e-4); // y grows upwards
	const QPointF back = editor.toCurve(top_right);
	EXPECT_NEAR(1.0, back.x(), 1e-5);
	EXPECT_NEAR(1.0, back.y(), 1e-5);
}

TEST_F(CurveEditorTest, RandomEditsKeepTheCurveWhole)
{
	// The fixed seed makes a failure repeatable with the same standard library; the numbers drawn
	// by uniform_real_distribution may differ between libraries.
	std::mt19937 rng(1133);
	std::uniform_real_distribution<float> unit(0.f, 1.f);
	QSignalSpy changed(&editor, &CurveEditorWidget::nodeChanged);
	// Many checks below run only if a press hit something. These counters make the test fail if
	// such a branch was never entered.
	int presses_on_points = 0, insertions = 0, drags = 0, deletions = 0;

	for(int round = 0; round < 12; ++round)
	{
		// A random curve of 2 to 6 points, in ascending order.
		const int n = 2 + (int)(rng() % 5);
		std::vector<float> knots, values;
		for(int i = 0; i < n; ++i)
		{
			knots.push_back(unit(rng));
			values.push_back(unit(rng));
		}
		std::sort(knots.begin(), knots.end());
		show(makeCurve(knots, values));
		editor.offset_x = -0.5f;
		editor.offset_y = -0.5f;
		editor.zoom = 0.85f;

		for(int step = 0; step < 25; ++step)
		{
			SCOPED_TRACE("round " + std::to_string(round) + ", step " + std::to_string(step));
			root->clearChangedNodes();
			changed.clear();
			// Data and spline are captured before the action: an inserted point has to lie on the
			// curve as it was, not on the one that already contains it.
			const std::vector<float> before = nodeData(*curve);
			const SplineFloat old_spline = splineOfNode();
			const int action = (int)(rng() % 6);
			if(action == 0)
			{
				// A press within 10 pixels of a point selects the nearest point and changes nothing.
				const int k = (int)(rng() % old_spline.numKeys());
				const QPoint pos = pixelOf(old_spline.x[k], old_spline.y[k]) + QPoint((int)(rng() % 13) - 6, (int)(rng() % 13) - 6);
				int nearest = -1;
				const double d = nearestKnotPixels(pos, nearest);
				QTest::mousePress(&editor, Qt::LeftButton, Qt::NoModifier, pos);
				// The hit radius is 16 pixels; half a pixel of margin keeps borderline distances
				// out of the strict checks.
				if(d < 15.5)
				{
					++presses_on_points;
					EXPECT_EQ(nearest, editor.selected_index);
					EXPECT_EQ(before, nodeData(*curve));
					EXPECT_EQ(0, changed.count());
					EXPECT_FALSE(inChangedSet());
				}
				QTest::mouseRelease(&editor, Qt::LeftButton, Qt::NoModifier, pos);
				if(d < 15.5)
				{
					EXPECT_EQ(1, changed.count()); // the release reports the selection
				}
			}
			else if(action == 1)
			{
				// A press on the curve near one of the hit test's samples, away from the points,
				// adds a point on the old curve.
				const float x = sampleX(1 + (int)(rng() % 16));
				const QPoint pos = pixelOf(x, old_spline.evaluate(x)) + QPoint((int)(rng() % 7) - 3, (int)(rng() % 7) - 3);
				int nearest = -1;
				// Within 16 pixels the press would select an existing point instead of adding one,
				// so 17 leaves a margin. Nothing has been sent yet, so skipping the rest of the
				// step loses no check.
				if(nearestKnotPixels(pos, nearest) < 17 || pos.y() < 0 || pos.y() >= editor.height())
					continue;
				QTest::mousePress(&editor, Qt::LeftButton, Qt::NoModifier, pos);
				// Whether the shifted press still hits the curve is read from the data rather than
				// demanded; either way the number of reports must match what happened.
				if(nodeData(*curve) != before)
				{
					++insertions;
					ASSERT_GE(editor.selected_index, 0);
					const float new_x = curve->knots[editor.selected_index];
					EXPECT_EQ(old_spline.evaluate(new_x), curve->values[editor.selected_index]);
					EXPECT_EQ(before.size() + 2, nodeData(*curve).size());
					// The new knot may stand beside the mouse, at a sample of the hit test, but by
					// less than half the 17.6 pixel spacing.
					EXPECT_LE(std::fabs(editor.toWidget(QPointF(new_x, 0)).x() - pos.x()), 8.0);
					EXPECT_TRUE(inChangedSet());
					EXPECT_EQ(1, changed.count());
				}
				else
					EXPECT_EQ(0, changed.count());
				QTest::mouseRelease(&editor, Qt::LeftButton, Qt::NoModifier, pos);
				if(editor.selected_index != -1)
				{
					// An insertion is reported by the press and again by the release; a mere
					// selection only by the release.
					EXPECT_EQ(nodeData(*curve) != before ? 2 : 1, changed.count());
				}
			}
			else if(action == 2)
			{
				// Drag a point with the left button, possibly past its neighbours.
				const int k = (int)(rng() % old_spline.numKeys());
				QPoint pos = pixelOf(old_spline.x[k], old_spline.y[k]);
				QTest::mousePress(&editor, Qt::LeftButton, Qt::NoModifier, pos);
				// Taken from the editor rather than from k, since another knot may be nearer to
				// the rounded pixel when points crowd together.
				const int selected = editor.selected_index;
				for(int m = 0; m < 4; ++m)
				{
					// Four steps can add up to 240 pixels across and 160 down, so a point may end
					// outside the unit square or the widget; later steps then start from such a
					// curve.
					pos += QPoint((int)(rng() % 121) - 60, (int)(rng() % 81) - 40);
					move(pos, Qt::LeftButton);
					if(selected >= 0)
					{
						// The dragged point stands under the mouse.
						ASSERT_GE(editor.selected_index, 0);
						const QPointF c = editor.toCurve(pos);
						EXPECT_FLOAT_EQ((float)c.x(), curve->knots[editor.selected_index]);
						EXPECT_FLOAT_EQ((float)c.y(), curve->values[editor.selected_index]);
					}
				}
				QTest::mouseRelease(&editor, Qt::LeftButton, Qt::NoModifier, pos);
				if(selected >= 0)
				{
					++drags;
					EXPECT_EQ(before.size(), nodeData(*curve).size());
					EXPECT_TRUE(inChangedSet());
					EXPECT_EQ(5, changed.count()); // four moves and the release
				}
			}
			else if(action == 3)
			{
				// Alt drags: the right button zooms, the middle button pans; the curve is untouched.
				// (The press itself hit-tests as any press does.)
				const bool zooming = rng() % 2 == 0;
				const Qt::MouseButton button = zooming ? Qt::RightButton : Qt::MiddleButton;
				QPoint pos(20 + (int)(rng() % 260), 20 + (int)(rng() % 200));
				QTest::mousePress(&editor, button, Qt::AltModifier, pos);
				// The press may have added a point, so the drag is measured against the data and
				// report count after it, not against before.
				const std::vector<float> after_press = nodeData(*curve);
				const int reported = changed.count();
				for(int m = 0; m < 3; ++m)
				{
					// The scale is read before the move because it turns pixels into curve units:
					// at 204 pixels per unit, 102 pixels to the right add 0.5 to offset_x.
					const float zoom = editor.zoom, ox = editor.offset_x, oy = editor.offset_y, s = editor.pixelScale();
					// Vertical steps of up to 600 pixels reach both zoom limits: from 0.85, moving
					// down 600 gives 0.85 - 6 = -5.15, clamped to 0.25, while moving up 600 twice
					// gives 6.85 and then 8.
					const QPoint delta((int)(rng() % 401) - 200, (int)(rng() % 1201) - 600);
					pos += delta;
					move(pos, button, Qt::AltModifier);
					if(zooming)
						EXPECT_FLOAT_EQ(std::max(std::min(zoom - 0.01f * (float)delta.y(), 8.f), 0.25f), editor.zoom);
					else
					{
						EXPECT_FLOAT_EQ(ox + (float)delta.x() / s, editor.offset_x);
						EXPECT_FLOAT_EQ(oy - (float)delta.y() / s, editor.offset_y);
					}
				}
				QTest::mouseRelease(&editor, button, Qt::AltModifier, pos);
				EXPECT_EQ(after_press, nodeData(*curve));
				EXPECT_EQ(reported + (editor.selected_index != -1 ? 1 : 0), changed.count());
				// Restores the view, as a large zoom or pan would leave the points of the
				// following steps far outside the widget.
				editor.offset_x = -0.5f;
				editor.offset_y = -0.5f;
				editor.zoom = 0.85f;
			}
			else
			{
				// Delete the selected point (after a press on it), never below two points.
				const int k = (int)(rng() % old_spline.numKeys());
				const QPoint pos = pixelOf(old_spline.x[k], old_spline.y[k]);
				QTest::mousePress(&editor, Qt::LeftButton, Qt::NoModifier, pos);
				QTest::mouseRelease(&editor, Qt::LeftButton, Qt::NoModifier, pos);
				// Drops the report made by the release, so that the count below belongs to the
				// Delete key alone.
				changed.clear();
				const int selected = editor.selected_index;
				QTest::keyClick(&editor, Qt::Key_Delete);
				// More than 4 entries means at least three points: 6 entries shrink to 4, while 4
				// must stay as they are.
				if(selected >= 0 && before.size() > 4)
				{
					++deletions;
					EXPECT_EQ(before.size() - 2, nodeData(*curve).size());
					EXPECT_EQ(-1, editor.selected_index);
					EXPECT_TRUE(inChangedSet());
					EXPECT_EQ(1, changed.count());
				}
				else
				{
					EXPECT_EQ(before, nodeData(*curve));
					EXPECT_EQ(0, changed.count());
				}
			}
			checkCurveInvariants();
			// Holds for whichever action ran: changed data must also have reached the scene's
			// changed set and the listeners.
			if(nodeData(*curve) != before)
			{
				EXPECT_TRUE(inChangedSet());
				EXPECT_GE(changed.count(), 1);
			}
			for(int i = 0; i < changed.count(); ++i)
				EXPECT_EQ(curve.getPointer(), changed[i][0].value<Veltra::SceneNodeRef>().getPointer());
		}
	}
	// Each kind of edit happened.
	EXPECT_GT(presses_on_points, 0);
	EXPECT_GT(insertions, 0);
	EXPECT_GT(drags, 0);
	EXPECT_GT(deletions, 0);
}

TEST_F(CurveEditorTest, AnInsertionIsReportedOnPressAndOnRelease)
{
	show(makeCurve({ 0, 1 }, { 0, 1 }));
	QSignalSpy changed(&editor, &CurveEditorWidget::nodeChanged);
	// On the line, far from both ends, at a sample of the press's hit test.
	const float x = sampleX(9);
	// Sample 9 is -0.2353 + 1.4706 * 9 / 17 = 0.543, where the visible range runs from -0.2353 to
	// 1.2353.
	ASSERT_NEAR(0.54, x, 0.01);
	const QPoint pos = pixelOf(x, x);
	QTest::mousePress(&editor, Qt::LeftButton, Qt::NoModifier, pos);
	ASSERT_EQ(3u, curve->knots.size());
	EXPECT_EQ(1, editor.selected_index);
	EXPECT_EQ(x, curve->knots[1]);
	EXPECT_NEAR(x, curve->values[1], 1e-6); // on the line y = x
	EXPECT_EQ(1, changed.count());
	EXPECT_TRUE(inChangedSet());
	QTest::mouseRelease(&editor, Qt::LeftButton, Qt::NoModifier, pos);
	EXPECT_EQ(2, changed.count());

	// Away from points and curve: the selection goes, nothing changes.
	root->clearChangedNodes();
	// This position is 0.7 units above the line y = x, about 143 pixels, and so out of reach of
	// curve and points.
	QTest::mousePress(&editor, Qt::LeftButton, Qt::NoModifier, pixelOf(0.2f, 0.9f));
	EXPECT_EQ(-1, editor.selected_index);
	EXPECT_EQ(3u, curve->knots.size());
	EXPECT_FALSE(inChangedSet());
	QTest::mouseRelease(&editor, Qt::LeftButton, Qt::NoModifier, pixelOf(0.2f, 0.9f));
	// Still 2, because a release without a selection reports nothing.
	EXPECT_EQ(2, changed.count());
}

TEST_F(CurveEditorTest, HoverHighlightsAPointAndKeepsItWhenMovingAway)
{
	show(makeCurve({ 0, 0.5f, 1 }, { 0, 0.8f, 1 }));
	// The shift of 5 pixels each way is 7.1 pixels long, inside the radius of 16. The next
	// position is about 65 pixels from the nearest point.
	move(pixelOf(0.5f, 0.8f) + QPoint(5, -5), Qt::NoButton);
	EXPECT_EQ(1, editor.selected_index);
	move(pixelOf(0.2f, 0.9f), Qt::NoButton);
	EXPECT_EQ(1, editor.selected_index);
	move(pixelOf(1, 1) + QPoint(-3, 0), Qt::NoButton);
	EXPECT_EQ(2, editor.selected_index);
}

TEST_F(CurveEditorTest, DeletingStopsAtTwoPoints)
{
	show(makeCurve({ 0, 0.5f, 1 }, { 0, 0.3f, 1 }));
	QSignalSpy changed(&editor, &CurveEditorWidget::nodeChanged);
	// Set directly, so no press or release adds a report of its own.
	editor.selected_index = 1;
	QTest::keyClick(&editor, Qt::Key_Delete);
	EXPECT_EQ(2u, curve->knots.size());
	EXPECT_EQ(2u, curve->values.size());
	// The last knot has moved down to index 1, which shows that the middle one was removed.
	EXPECT_EQ(1.f, curve->knots[1]);
	EXPECT_TRUE(inChangedSet());
	EXPECT_EQ(1, changed.count());

	root->clearChangedNodes();
	editor.selected_index = 0;
	QTest::keyClick(&editor, Qt::Key_Delete);
	EXPECT_EQ(2u, curve->knots.size());
	// A refused deletion keeps the selection, whereas a successful one resets it to -1.
	EXPECT_EQ(0, editor.selected_index);
	EXPECT_EQ(1, changed.count());
	EXPECT_FALSE(inChangedSet());
}

TEST_F(CurveEditorTest, WithoutANodeOrAMutexNothingIsEdited)
{
	Reference<Veltra::SceneNodeCurve1D> c = makeCurve({ 0, 1 }, { 0, 1 });
	QSignalSpy changed(&editor, &CurveEditorWidget::nodeChanged);
	// The first pass has a node but no mutex, the second a mutex but no node.
	for(Mutex* mutex : { (Mutex*)nullptr, &root->mutex })
	{
		curve = c;
		editor.setCurveNode(mutex ? Veltra::SceneNodeRef() : Veltra::SceneNodeRef(c), mutex);
		// Forces a selection, so the following move would drag point 0 away from (0, 0) if editing
		// were possible.
		editor.selected_index = 0;
		QTest::mousePress(&editor, Qt::LeftButton, Qt::NoModifier, pixelOf(0.5f, 0.5f));
		move(pixelOf(0.7f, 0.2f), Qt::LeftButton);
		QTest::mouseRelease(&editor, Qt::LeftButton, Qt::NoModifier, pixelOf(0.7f, 0.2f));
		QTest::keyClick(&editor, Qt::Key_Delete);
		EXPECT_EQ(2u, c->knots.size());
		EXPECT_EQ(0.f, c->knots[0]);
		EXPECT_EQ(0.f, c->values[0]);
	}
	// Only the release with a node but no mutex reports the selection.
	EXPECT_EQ(1, changed.count());
	EXPECT_FALSE(inChangedSet());
}

TEST_F(CurveEditorTest, ACurveWithoutUsableSplineFindsNoHits)
{
	// Three knots against two values: the arrays do not pair up. checkCurveInvariants is not
	// called here, since it demands equal sizes.
	show(makeCurve({ 0, 0.5f, 1 }, { 0, 0.5f }));
	QSignalSpy changed(&editor, &CurveEditorWidget::nodeChanged);
	QTest::mousePress(&editor, Qt::LeftButton, Qt::NoModifier, pixelOf(0.5f, 0.5f));
	QTest::mousePress(&editor, Qt::LeftButton, Qt::NoModifier, pixelOf(0, 0));
	EXPECT_EQ(-1, editor.selected_index);
	EXPECT_EQ(3u, curve->knots.size());
	EXPECT_EQ(0, changed.count());
	editor.grab(); // paints background, grid and axes only
}

TEST_F(CurveEditorTest, TheLockIsFreeWhileReporting)
{
	show(makeCurve({ 0, 1 }, { 0, 1 }));
	bool held = false;
	// The lambda runs inside the emit, so it sees the lock as it is at that moment. A listener
	// waiting for another thread that needs the scene would hang if the mutex were still held. One
	// bad report is enough to keep held true.
	QObject::connect(&editor, &CurveEditorWidget::nodeChanged, [&] { held = held || !TestUtils::freeForOtherThread(root->mutex); });
	const QPoint pos = pixelOf(0.5f, 0.5f);
	QTest::mousePress(&editor, Qt::LeftButton, Qt::NoModifier, pos);
	move(pos + QPoint(10, 10), Qt::LeftButton);
	QTest::mouseRelease(&editor, Qt::LeftButton, Qt::NoModifier, pos + QPoint(10, 10));
	QTest::keyClick(&editor, Qt::Key_Delete);
	EXPECT_EQ(2u, curve->knots.size());
	EXPECT_FALSE(held);
}

TEST_F(CurveEditorTest, ThePictureShowsGridCurveAndSelection)
{
	// Without a node: background and the rectangle's outline only.
	{
		const QImage image = editor.grab().toImage();
		// The outermost pixels are left out because the outline is drawn there.
		for(int y = 1; y < image.height() - 1; ++y)
			for(int x = 1; x < image.width() - 1; ++x)
				ASSERT_TRUE(isBackground(image.pixel(x, y))) << x << ", " << y;
	}

	show(makeCurve({ 0, 0.4f, 1 }, { 0.1f, 0.7f, 0.9f }));
	editor.selected_index = 1;
	const QImage image = editor.grab().toImage().convertToFormat(QImage::Format_RGB32);
	ASSERT_EQ(QSize(300, 240), image.size());
	// Sampled at max(w, h) / 2 + 1 points into a buffer that later paints reuse.
	ASSERT_EQ(151u, editor.curve_samples.size());
	// An unchanged data pointer after a second paint shows that the buffer was not allocated anew.
	const float* samples = editor.curve_samples.data();
	editor.grab();
	EXPECT_EQ(samples, editor.curve_samples.data());
	const SplineFloat s = splineOfNode();

	// Pixel distance from a pixel centre to the true curve (densely sampled).
	auto curveDistance = [&](int px, int py) {
		double best = 1e30;
		// Tries 81 places from 2 pixels left to 2 pixels right of the pixel centre, 0.05 pixels
		// apart. That is wide enough to judge the limit of 1 pixel used below, also where the
		// curve is steep.
		for(int i = -40; i <= 40; ++i)
		{
			const float x = (float)editor.toCurve(QPointF(px + 0.5 + i * 0.05, 0)).x();
			const QPointF p = editor.toWidget(QPointF(x, s.evaluate(x)));
			best = std::min(best, std::hypot(p.x() - (px + 0.5), p.y() - (py + 0.5)));
		}
		return best;
	};
	// Axes and point markers have colours of their own, so pixels close to them say nothing
	// reliable about the curve's stroke.
	auto nearAxisOrPoint = [&](int px, int py) {
		const QPointF o = editor.toWidget(QPointF(0, 0));
		if(std::fabs(px + 0.5 - o.x()) < 8 || std::fabs(py + 0.5 - o.y()) < 8)
			return true;
		for(size_t k = 0; k < s.numKeys(); ++k)
		{
			const QPointF p = editor.toWidget(QPointF(s.x[k], s.y[k]));
			if(std::hypot(p.x() - px - 0.5, p.y() - py - 0.5) < 7)
				return true;
		}
		return false;
	};

	// Bright pixels lie on the curve (within a pixel of its 1.5-pixel wide stroke); every
	// column has one.
	for(int x = 2; x < image.width() - 2; ++x)
	{
		bool found = false;
		for(int y = 2; y < image.height() - 2; ++y)
		{
			const QRgb p = image.pixel(x, y);
			if(qRed(p) > 225 && qGreen(p) > 225 && qBlue(p) > 225 && !nearAxisOrPoint(x, y))
			{
				EXPECT_LE(curveDistance(x, y), 1.0) << x << ", " << y;
				found = true;
			}
		}
		// The curve's height at the column's centre; a bright pixel is demanded only where this
		// lies inside the image and clear of axes and points.
		const double cy = editor.toWidget(QPointF(0, s.evaluate((float)editor.toCurve(QPointF(x + 0.5, 0)).x()))).y();
		if(cy > 3 && cy < image.height() - 3 && !nearAxisOrPoint(x, (int)cy))
		{
			EXPECT_TRUE(found) << "column " << x;
		}
	}

	// Grid lines at multiples of 0.25 only: along a column away from curve and axes, dark
	// pixels lie within a pixel of a grid line, and every grid line in view shows.
	const int column = (int)editor.toWidget(QPointF(-0.12, 0)).x();
	std::vector<double> lines;
	for(int i = -8; i <= 8; ++i)
	{
		// Works out as 222 - 51 * i, so i = 0 to 4 give the five lines in view: 222, 171, 120, 69
		// and 18.
		const double y = editor.toWidget(QPointF(0, i * 0.25)).y();
		if(y > 2 && y < image.height() - 2)
			lines.push_back(y);
	}
	ASSERT_GE(lines.size(), 4u);
	for(int y = 2; y < image.height() - 2; ++y)
	{
		const QRgb p = image.pixel(column, y);
		if(qRed(p) < 95)
		{
			double nearest = 1e30;
			for(double l : lines)
				nearest = std::min(nearest, std::fabs(l - (y + 0.5)));
			EXPECT_LE(nearest, 1.0) << "row " << y;
		}
	}
	for(double l : lines)
	{
		int darkest = 255;
		// Looks at three rows because a line at a fractional height can fall on either
		// neighbouring row.
		for(int y = (int)l - 1; y <= (int)l + 1; ++y)
			darkest = std::min(darkest, qRed(image.pixel(column, y)));
		EXPECT_LT(darkest, 95) << "grid line at " << l;
	}

	// The selected point's ring is blue, the others' grey.
	auto ringColour = [&](int k) {
		const QPointF c = editor.toWidget(QPointF(s.x[k], s.y[k]));
		int blue = 0, grey = 0;
		for(int a = 0; a < 32; ++a)
		{
			const double t = a * 2 * M_PI / 32;
			const QRgb p = image.pixel((int)(c.x() + 3.75 * std::cos(t)), (int)(c.y() + 3.75 * std::sin(t)));
			if(qBlue(p) > qRed(p) + 50)
				++blue;
			else if(qRed(p) > 140 && std::abs(qRed(p) - qBlue(p)) < 20)
				++grey;
		}
		return std::make_pair(blue, grey);
	};
	EXPECT_GT(ringColour(1).first, 8);
	EXPECT_EQ(0, ringColour(0).first);
	EXPECT_EQ(0, ringColour(2).first);
	// Grey is checked at point 2 only; point 0 has x = 0 and so lies on the vertical axis.
	EXPECT_GT(ringColour(2).second, 8);
}
