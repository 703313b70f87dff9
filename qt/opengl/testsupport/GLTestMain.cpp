// The main of the realtime engine's tests: a QGuiApplication when there is a display to give
// GL contexts, none otherwise (the GL cases then skip).
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cstdlib>
#include <memory>

int main(int argc, char** argv)
{
	testing::InitGoogleTest(&argc, argv);
	std::unique_ptr<QGuiApplication> app;
	const char* display = std::getenv("DISPLAY");
	if(display && display[0])
	{
		if(!std::getenv("QT_QPA_PLATFORM"))
			setenv("QT_QPA_PLATFORM", "xcb", 1);
		app = std::make_unique<QGuiApplication>(argc, argv);
	}
	return RUN_ALL_TESTS();
}
