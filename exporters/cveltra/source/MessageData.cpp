#include "exporters/cveltra/source/MessageData.h"

void postMessageBox(const std::string& text)
{
	std::string* copy = new std::string(text);
	fakehost::postSpecialEvent(VELTRA_MESSAGE_ID, 1, (int64_t)(intptr_t)copy);
}

bool VeltraMessageData::coreMessage(int32_t id, const fakehost::Container& message)
{
	if(id != VELTRA_MESSAGE_ID || message.getInt(fakehost::CORE_MESSAGE_VALUE1) == 0)
		return true;
	std::string* text = (std::string*)(intptr_t)message.getInt(fakehost::CORE_MESSAGE_VALUE2);
	if(text)
	{
		fakehost::messageBox(*text, fakehost::BOX_EXCLAMATION);
		delete text;
	}
	return true;
}

VeltraMessageData& veltraMessageData()
{
	static VeltraMessageData handler;
	return handler;
}
