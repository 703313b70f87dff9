/*
 * Builds the frame without a parent and checks the text, size, frame style and icon it gets from
 * its form.
 */
#include "qt/editors/UpdatingImageFrame.h"

#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

TEST(UpdatingImageFrame, ShowsItsIconAndText)
{
	UpdatingImageFrame frame(nullptr);
	EXPECT_EQ(frame.textLabel->text().toStdString(), "Updating Image...");
	EXPECT_EQ(frame.size(), QSize(162, 68));
	EXPECT_EQ(frame.frameShape(), QFrame::StyledPanel);
	EXPECT_EQ(frame.frameShadow(), QFrame::Raised);
	const QImage icon = frame.imageLabel->pixmap(Qt::ReturnByValue).toImage();
	EXPECT_FALSE(icon.isNull());
	// Brought to one format first, because images of different formats can compare unequal despite
	// equal pixels.
	EXPECT_EQ(icon.convertToFormat(QImage::Format_ARGB32), QImage(":/veltra/resources/dark/update.png").convertToFormat(QImage::Format_ARGB32));
	EXPECT_TRUE(frame.imageLabel->text().isEmpty());
}
