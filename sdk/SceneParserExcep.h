#pragma once

#include "core/Exception.h"
#include "sdk/VeltraString.h"

#include <cstdint>
#include <string>

namespace Veltra
{

// Error of the scene parser, and of scene nodes that resolve what a scene file names.
// pos is a byte offset into the document, -1 when there is none.
class SceneParserExcep : public Exception
{
public:
	SceneParserExcep(const String& msg_, int64_t pos_ = -1) : Exception(msg_.str()), pos(pos_) {}

	int64_t position() const { return pos; }

	int64_t pos;
};

} // namespace Veltra
