#pragma once

#include "sdk_client/ImageSaverDLLAPI.h"
#include "sdk_client/VeltraContext.h"
#include "sdk_library/InProcessEntries.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

// An image saver made by the factory under its name, as a host makes it.
inline Veltra::Handle<Veltra::ImageSaverDLLAPI> makeFactoryImageSaver()
{
	Veltra::InterfaceBase* ob = nullptr;
	EXPECT_EQ(Veltra::createInstanceInProcess(Veltra::String("ImageSaverDLLAPI"), &ob), Veltra::SDKResult_OK);
	Veltra::ImageSaverDLLAPI* saver = dynamic_cast<Veltra::ImageSaverDLLAPI*>(ob);
	EXPECT_NE(saver, nullptr);
	return Veltra::Handle<Veltra::ImageSaverDLLAPI>(saver);
}

// Waits until every queued save has run.
inline void waitForImageSaves(Veltra::ImageSaverDLLAPI& saver)
{
	while(!saver.allTasksDone())
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The saver's message lines since the last call, oldest first.
inline std::vector<std::string> imageSaverMessages(Veltra::ImageSaverDLLAPI& saver)
{
	Veltra::Vector<Veltra::String> lines;
	saver.getMessages(lines);
	std::vector<std::string> out;
	for(const Veltra::String& s : lines)
		out.push_back(s.str());
	return out;
}
