/*
 * Checks the frame's initial form and the result of showTexts, measuring the width against the
 * font's own metrics instead of fixed pixel counts.
 */
#include "qt/controls/CentralInfoFrame.h"

#include <QFontMetrics>

#include <gtest/gtest.h>

TEST(CentralInfoFrame, StartsHiddenWithItsForm)
{
	QWidget parent;
	CentralInfoFrame frame(&parent);
	EXPECT_EQ(QString("centralInfoFrame"), frame.objectName());
	EXPECT_EQ(QString("Frame"), frame.windowTitle());
	EXPECT_EQ(QFrame::StyledPanel, frame.frameShape());
	EXPECT_EQ(QFrame::Raised, frame.frameShadow());
	EXPECT_EQ(QString("TextLabel"), frame.label_1->text());
	EXPECT_TRUE(frame.label_2->text().isEmpty());
	EXPECT_TRUE(frame.isHidden());
	EXPECT_EQ(frame.verticalLayout, frame.layout());
}

TEST(CentralInfoFrame, ShowsBothLinesLiterallyAndFitsThem)
{
	QWidget parent;
	parent.resize(1200, 400);
	// isVisible() is true only if the ancestors are shown too, hence the shown parent.
	parent.show();
	CentralInfoFrame frame(&parent);
	// Holds markup and an ampersand to prove literal display, and 60 extra letters to make this
	// line far wider than either title.
	const QString message = "<b>bad</b> value & more: " + QString(60, QChar('x'));
	frame.showTexts("Error while updating Scene:", message);
	EXPECT_TRUE(frame.isVisible());
	EXPECT_FALSE(frame.label_2->isHidden());
	EXPECT_EQ(message, frame.label_2->text());
	EXPECT_EQ(Qt::PlainText, frame.label_2->textFormat());
	EXPECT_GE(frame.width(), QFontMetrics(frame.label_2->font()).horizontalAdvance(message));

	// The same frame is reused: it must shrink again once the long second line is hidden.
	frame.showTexts("Updating image");
	EXPECT_TRUE(frame.label_2->isHidden());
	EXPECT_LT(frame.width(), QFontMetrics(frame.label_2->font()).horizontalAdvance(message));
}
