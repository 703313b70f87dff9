#include "qt/mainwindow/BackgroundSyncedSettings.h"

#include "qt/testsupport/GuiTestUtils.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace
{

bool fileHolds(const QString& path, const std::string& text)
{
	std::ifstream in(path.toStdString());
	std::stringstream s;
	s << in.rdbuf();
	return s.str().find(text) != std::string::npos;
}

} // namespace

// While the writer is held, the GUI thread delivers its events and reads its values back, and
// nothing reaches the file: the GUI thread never writes it. Once let go, each change lands;
// what is left at destruction lands too.
TEST(BackgroundSyncedSettings, WritesTheFileOffTheGuiThread)
{
	std::atomic<bool> hold(true);
	std::atomic<int> parked(0); // looks the writer was held in
	QString path;
	{
		BackgroundSyncedSettings store("Veltra Tests", "Background Settings");
		path = store.fileName();
		store.setBeforeWriteHook([&] {
			if(!hold.load())
				return;
			++parked;
			while(hold.load())
				std::this_thread::sleep_for(std::chrono::milliseconds(1));
		});
		// The first change asks for a write; the writer takes it up and is held before it.
		store.setValue("first", 1);
		QCoreApplication::sendPostedEvents();
		ASSERT_TRUE(GuiTest::waitUntil([&] { return parked.load() == 1; }));
		QCoreApplication::sendPostedEvents();
		EXPECT_FALSE(fileHolds(path, "first=1")) << "written on the GUI thread";
		EXPECT_EQ(1, store.value("first").toInt());
		hold = false;
		ASSERT_TRUE(GuiTest::waitUntil([&] { return fileHolds(path, "first=1"); }));

		// Later changes are found by the writer's next look: held in it, the change stays off
		// the disk until the writer goes on.
		hold = true;
		ASSERT_TRUE(GuiTest::waitUntil([&] { return parked.load() == 2; }));
		store.setValue("second", 2);
		QCoreApplication::sendPostedEvents();
		EXPECT_FALSE(fileHolds(path, "second=2")) << "written on the GUI thread";
		EXPECT_EQ(2, store.value("second").toInt());
		hold = false;
		ASSERT_TRUE(GuiTest::waitUntil([&] { return fileHolds(path, "second=2"); }));
		store.setValue("third", 3); // no event loop runs before the end
	}
	EXPECT_TRUE(fileHolds(path, "third=3"));
}
