// The application object's meta-object interface: the desktop's file-open requests reach the
// main window by the signal's signature.
#include "qt/mainwindow/VeltraApplication.h"

#include "qt/testsupport/GuiTestUtils.h"

#include <gtest/gtest.h>

TEST(VeltraApplication, TheMetaObjectTable)
{
	EXPECT_EQ(std::vector<std::string>({ "sig public openFileOSX(QString)" }), GuiTest::declaredMethods(VeltraApplication::staticMetaObject));
}
