/*
 * Drives RealControl through its spin box and slider and checks the mapping between value and
 * slider position in both directions. Two tests share the table range_cases and recompute what
 * they expect from the control's own minimum and maximum. Signal spies are attached after the
 * set-up they should not count. The other tests cover the initial state, an empty range, a slider
 * without steps, repeated values, blocked signals and the slot names.
 */
#include "qt/controls/RealControl.h"

#include "qt/controls/VeltraDoubleSpinBox.h"

#include <QSignalSpy>
#include <QSlider>

#include "qt/testsupport/GuiTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

TEST(RealControl, ANewControlHoldsOneWithTheSliderAtItsEnd)
{
	RealControl control;
	EXPECT_EQ(1.0, control.value());
	EXPECT_EQ(0, control.realSlider->minimum());
	EXPECT_EQ(100, control.realSlider->maximum());
	EXPECT_EQ(100, control.realSlider->value());
	EXPECT_EQ(0.0, control.realSpin->minimum());
	EXPECT_EQ(1.0, control.realSpin->maximum());
	EXPECT_EQ(0.1, control.realSpin->singleStep());
	EXPECT_EQ(VeltraDoubleSpinBox::unrounded_decimals, control.realSpin->decimals());
}

namespace
{

struct RangeCase
{
	const char* name;
	std::function<void(RealControl&)> setUp;
};

const RangeCase range_cases[] = {
	{ "box and slider range 0.1..0.5", [](RealControl& c) { c.setMinimum(0.1); c.setMaximum(0.5); } },
	{ "negative range", [](RealControl& c) { c.setMinimum(-3); c.setMaximum(2); } },
	{ "slider range 1000..10000 in 900 steps, box 0..1e6",
		[](RealControl& c) { c.setMinimum(0); c.setMaximum(1e6); c.setSliderRange(1000, 10000, 900); } },
	{ "slider wider than the box: -1..2 in 7 steps, box 0..1",
		[](RealControl& c) { c.setSliderRange(-1, 2, 7); } },
};

} // namespace

TEST(RealControl, EachSliderPositionSetsTheMappedValueAndEmitsOnce)
{
	for(const RangeCase& rc : range_cases)
	{
		SCOPED_TRACE(rc.name);
		RealControl control;
		rc.setUp(control);
		QSignalSpy spy(&control, &RealControl::valueChanged);
		QSlider* slider = control.realSlider;
		const int last = slider->maximum();
		// Every position, starting away from the current one so that the first move is a change.
		const int start = slider->value() == 0 ? last : 0;
		for(int k = 0; k <= last; ++k)
		{
			const int pos = (start == 0) ? k : last - k;
			if(pos == slider->value())
				continue;
			spy.clear();
			slider->setValue(pos);
			// The slider slot emits by itself while the box is blocked, so a move gives one signal
			// even if the value stays put. With -1..2 in 7 steps and a box of 0..1, positions 0
			// and 1 map to -1 and about -0.57, both shown as 0.
			ASSERT_EQ(1, spy.count()) << pos;
			const double p = pos / (double)last;
			const double mapped = (1 - p) * control.minimum + p * control.maximum;
			const double expected = std::min(std::max(mapped, control.realSpin->minimum()), control.realSpin->maximum());
			EXPECT_NEAR(expected, control.value(), 1e-9 * std::max(1.0, std::fabs(expected))) << pos;
			EXPECT_EQ(control.value(), spy.at(0).at(0).toDouble()) << pos;
		}
	}

	RealControl control;
	control.setMinimum(0.1);
	control.setMaximum(0.5);
	QSignalSpy spy(&control, &RealControl::valueChanged);
	control.realSlider->setValue(50);
	ASSERT_EQ(1, spy.count());
	EXPECT_DOUBLE_EQ(0.3, spy.at(0).at(0).toDouble());
	EXPECT_DOUBLE_EQ(0.3, control.value());
}

TEST(RealControl, SetValuePlacesTheSliderByTheInverseMappingWithoutASliderSignal)
{
	for(const RangeCase& rc : range_cases)
	{
		SCOPED_TRACE(rc.name);
		RealControl control;
		rc.setUp(control);
		QSlider* slider = control.realSlider;
		QSignalSpy slider_spy(slider, &QSlider::valueChanged);
		const double lo = control.minimum, hi = control.maximum;
		const double values[] = { lo - 1, lo, lo + 0.3 * (hi - lo), lo + 0.77 * (hi - lo), hi, hi + 1, -1e9, 1e9 };
		for(double x : values)
		{
			const double before = control.value();
			control.setValue(x);
			// The box clamps and rounds; when its value changed, its own slot placed the slider
			// again for the value it now shows.
			const double shown = control.value();
			EXPECT_NEAR(std::min(std::max(x, control.realSpin->minimum()), control.realSpin->maximum()), shown, 1e-12 * std::max(1.0, std::fabs(x))) << x;
			// In the case -1..2 over a box of 0..1, x = -2 takes the box from 1 to 0, and its slot
			// places the slider for 0: (int)(7 / 3) = 2. The next x = -1 leaves the box at 0, so
			// the slider is placed for -1 itself, at 0.
			const double placed = shown != before ? shown : x;
			int expected;
			if(placed < lo)
				expected = slider->minimum();
			else if(placed > hi)
				expected = slider->maximum();
			else
			{
				const double t = std::fabs(lo - placed) / std::fabs(lo - hi);
				expected = (int)((1 - t) * slider->minimum() + t * slider->maximum());
			}
			EXPECT_EQ(expected, slider->value()) << x;
		}
		// updateSlider blocks the slider; a signal from it would run the slider slot, which would
		// overwrite the box with the value of a whole slider step.
		EXPECT_EQ(0, slider_spy.count());
	}
}

TEST(RealControl, ADegenerateRangePutsTheSliderAtItsMinimum)
{
	RealControl control;
	control.setMinimum(0);
	control.setMaximum(10);
	control.setSliderRange(2, 2, 50);
	// 5 lies above the range 2..2, yet the slider goes to its start, because updateSlider tests
	// for an empty range before x > maximum.
	control.setValue(5);
	control.setValue(2);
	EXPECT_EQ(0, control.realSlider->value());
	EXPECT_EQ(2.0, control.value());

	// A slider without steps stands for the start of its range (no division by zero).
	RealControl no_steps;
	no_steps.setMaximum(10);
	QSignalSpy spy(&no_steps, &RealControl::valueChanged);
	// The new minimum is stored before the slider is clamped, so the slot run by this move already
	// maps position 0 to 3.
	no_steps.setSliderRange(3, 8, 0); // pulls the slider from 100 to 0
	ASSERT_EQ(1, spy.count());
	EXPECT_EQ(3.0, no_steps.value());
	EXPECT_EQ(3.0, spy.at(0).at(0).toDouble());
}

TEST(RealControl, AValueAlreadyShownEmitsNothing)
{
	RealControl control;
	control.setMinimum(0);
	control.setMaximum(10);
	QSignalSpy spy(&control, &RealControl::valueChanged);
	control.setValue(2.5);
	ASSERT_EQ(1, spy.count());
	EXPECT_EQ(2.5, spy.at(0).at(0).toDouble());
	control.setValue(2.5);
	EXPECT_EQ(1, spy.count());

	// Blocked by the caller: the value is shown, nothing is emitted.
	control.blockSignals(true);
	// Blocking the control does not block its children: the box's slot still runs and keeps the
	// slider in step.
	control.setValue(4);
	control.blockSignals(false);
	EXPECT_EQ(1, spy.count());
	EXPECT_EQ(4.0, control.value());
	EXPECT_EQ(40, control.realSlider->value());
}

// setupUi connects slots of the form on_object_signal by name, so renaming one of these slots or
// widgets can break the link without a compile error.
TEST(RealControlTable, TheMetaObjectTable)
{
	EXPECT_EQ(std::vector<std::string>({
		"sig public valueChanged(double)",
		"slot private on_realSpin_valueChanged(double)",
		"slot private on_realSlider_valueChanged(int)" }),
		GuiTest::declaredMethods(RealControl::staticMetaObject));
}
