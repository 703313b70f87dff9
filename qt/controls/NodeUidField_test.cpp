#include "qt/controls/NodeUidField.h"

#include "qt/testsupport/SceneGraphFixture.h"

#include <gtest/gtest.h>

// Only a cleared link or one the root resolves is announced; typing a number links it.
TEST(NodeUidField, LinksOnlyWhatTheRootResolves)
{
	const Reference<Veltra::SceneNodeRoot> root = GuiTest::loadSceneGraphFixture();
	NodeUidField field;
	int announced = 0;
	QObject::connect(&field, &NodeUidField::linkChanged, [&] { ++announced; });

	field.setUID(Veltra::SceneNodeUID(21)); // no root yet
	EXPECT_EQ(0, announced);
	EXPECT_TRUE(field.text().isEmpty());

	field.setTarget(Veltra::SceneNodeUID(21), root, QList<int>{ Veltra::SceneNodeType_Material });
	EXPECT_EQ(1, announced);
	EXPECT_EQ("21", field.text());

	field.setUID(Veltra::SceneNodeUID(12345));
	EXPECT_EQ(1, announced);
	EXPECT_TRUE(field.text().isEmpty());

	field.setText("3000000000");
	emit field.editingFinished();
	EXPECT_EQ(2, announced);
	EXPECT_EQ(Veltra::SceneNodeUID(3000000000u), field.uid);

	field.setText("not a number");
	emit field.editingFinished();
	EXPECT_EQ(2, announced);

	field.clear();
	emit field.editingFinished();
	EXPECT_EQ(3, announced);
	EXPECT_FALSE(field.uid.valid());
}
