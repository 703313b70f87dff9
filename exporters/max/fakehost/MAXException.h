#pragma once

// The host's script error: thrown by a plug-in's script function, it stops the calling script
// and shows the message.

#include "exporters/max/fakehost/MaxTypes.h"

namespace MaxSDK
{

class MAXException
{
public:
	explicit MAXException(const MCHAR* text, int code = -1) : message(text), error_code(code) {}
	MSTR message;
	int error_code;
};

} // namespace MaxSDK
