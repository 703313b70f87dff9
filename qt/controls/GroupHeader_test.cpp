/*
 * Drives a header through its check box and through setExpanded and reads the outcome from a
 * signal spy or from a connected widget's visibility.
 */
#include "qt/controls/GroupHeader.h"

#include <QCheckBox>
#include <QSignalSpy>

#include "qt/testsupport/GuiTestUtils.h"

#include <gtest/gtest.h>

TEST(GroupHeader, StartsExpandedWithItsTitleAndStyleMarks)
{
	QWidget parent;
	GroupHeader header(&parent, "Resolution");
	EXPECT_EQ(QString("Resolution"), header.checkBox->text());
	EXPECT_TRUE(header.checkBox->isChecked());
	EXPECT_EQ(QVariant(true), header.property("IsGroupHeader"));
	EXPECT_EQ(QVariant(true), header.checkBox->property("GroupHeaderCheckBox"));
	// The name comes from setupUi; the test sets none itself.
	EXPECT_EQ(QString("GroupHeader"), header.objectName());
}

TEST(GroupHeader, SetExpandedEmitsOnlyOnAChange)
{
	GroupHeader header(nullptr, "Group");
	QSignalSpy spy(&header, &GroupHeader::expandedChanged);
	// The constructor has already checked the box, so this sets an equal state and nothing is
	// emitted.
	header.setExpanded(true);
	EXPECT_EQ(0, spy.count());
	header.setExpanded(false);
	ASSERT_EQ(1, spy.count());
	EXPECT_FALSE(spy.at(0).at(0).toBool());
	header.setExpanded(false);
	EXPECT_EQ(1, spy.count());
	header.setExpanded(true);
	ASSERT_EQ(2, spy.count());
	EXPECT_TRUE(spy.at(1).at(0).toBool());
}

TEST(GroupHeader, AConnectedGroupHidesAndShows)
{
	QWidget page;
	GroupHeader header(&page, "Group");
	QWidget group(&page);
	QObject::connect(&header, SIGNAL(expandedChanged(bool)), &group, SLOT(setVisible(bool)));
	// Showing the page shows its children too; the signal sent while the header was being built
	// came before the connection and could not reach the group.
	page.show();
	EXPECT_TRUE(group.isVisible());
	header.checkBox->click();
	EXPECT_FALSE(group.isVisible());
	header.setExpanded(true);
	EXPECT_TRUE(group.isVisible());
}

TEST(GroupHeaderTable, TheMetaObjectTable)
{
	EXPECT_EQ(std::vector<std::string>({
		"sig public expandedChanged(bool)",
		"slot public setExpanded(bool)",
		"slot public on_checkBox_stateChanged(int)" }),
		GuiTest::declaredMethods(GroupHeader::staticMetaObject));
}
