// The filter that keeps wheel turns from changing the values of the widgets it watches.
#include "qt/mainwindow/MainWindow.h"

#include "qt/testsupport/GuiTestUtils.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QWheelEvent>

#include <gtest/gtest.h>

TEST(WheelEventFilter, TheMetaObjectTableIsEmpty)
{
	// An empty list means the class declares no signals or slots of its own.
	EXPECT_EQ(std::vector<std::string>(), GuiTest::declaredMethods(WheelEventFilter::staticMetaObject));
}

TEST(WheelEventFilter, EatsWheelTurnsOnlyOnTheWidgetsItWatches)
{
	QSpinBox watched, unwatched;
	WheelEventFilter filter;
	watched.installEventFilter(&filter);
	// Sends one wheel step to the box. 120 is one notch in Qt's unit of an eighth of a degree, and
	// a positive turn steps an unfiltered spin box up by one, from 0 to 1.
	const auto turn = [](QSpinBox& box) {
		const QPoint p(5, 5);
		QWheelEvent e(p, box.mapToGlobal(p), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
		QApplication::sendEvent(&box, &e);
	};
	turn(watched);
	turn(unwatched);
	EXPECT_EQ(0, watched.value());
	EXPECT_EQ(1, unwatched.value());

	// Other input still arrives.
	QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
	QApplication::sendEvent(&watched, &up);
	EXPECT_EQ(1, watched.value());
}

// A turn over a watched field scrolls the panel the field sits in.
TEST(WheelEventFilter, ATurnOverAWatchedFieldScrollsItsPanel)
{
	QScrollArea area;
	QWidget* contents = new QWidget;
	contents->setMinimumSize(200, 2000);
	QSpinBox* box = new QSpinBox(contents);
	box->move(10, 10);
	area.setWidget(contents);
	area.resize(200, 300);
	area.show();
	// Lets the area lay itself out first: 2000 pixels of contents in a window 300 high give the
	// scroll bar its range.
	QApplication::processEvents();
	WheelEventFilter filter;
	box->installEventFilter(&filter);
	const QPoint p(5, 5);
	// The turn is negative, so it scrolls down; the bar starts at 0 and could not show an upward
	// one.
	QWheelEvent e(p, box->mapToGlobal(p), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
	QApplication::sendEvent(box, &e);
	EXPECT_EQ(0, box->value());
	EXPECT_GT(area.verticalScrollBar()->value(), 0);
}
