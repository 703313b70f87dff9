#include "qt/BackgroundSyncedSettings.h"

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
	std::atomic<int> looks(0);
	QString path;
	{
		BackgroundSyncedSettings store("Veltra Tests", "Background Settings");
		path = store.fileName();
		store.setBeforeWriteHook([&] {
			++looks;
			while(hold.load())
				std::this_thread::sleep_for(std::chrono::milliseconds(1));
		});
		for(const char* key : { "first", "second" })
		{
			hold = true;
			const int before = looks.load();
			store.setValue(key, 1);
			QCoreApplication::sendPostedEvents(); // the write is asked for
			ASSERT_TRUE(GuiTest::waitUntil([&] { return looks.load() > before; })) << key;
			QCoreApplication::sendPostedEvents();
			EXPECT_FALSE(fileHolds(path, std::string(key) + "=1")) << key << " was written on the GUI thread";
			EXPECT_EQ(1, store.value(key).toInt());
			hold = false;
			ASSERT_TRUE(GuiTest::waitUntil([&] { return fileHolds(path, std::string(key) + "=1"); })) << key;
		}
		store.setValue("third", 3); // no event loop runs before the end
	}
	EXPECT_TRUE(fileHolds(path, "third=3"));
}
