#pragma once

#include "exporters/cveltra/fakehost/Host.h"

#include <cstdint>
#include <string>

// The plug-in's message object: shows texts in a modal box on the host's main thread. Code on
// other threads, or deep in host callbacks, posts its text with postMessageBox and returns.

constexpr int32_t VELTRA_MESSAGE_ID = 1027562;

// Posts the text to be shown (the special event VELTRA_MESSAGE_ID with the values 1 and the
// address of a heap copy of the text, which the message object frees). Any thread; returns at once.
void postMessageBox(const std::string& text);

class VeltraMessageData : public fakehost::MessageHandler
{
public:
	// For VELTRA_MESSAGE_ID with a first value other than 0: shows the posted text with an
	// exclamation icon, then frees it. Always true.
	bool coreMessage(int32_t id, const fakehost::Container& message) override;
};

// The message object the plug-in registers.
VeltraMessageData& veltraMessageData();
