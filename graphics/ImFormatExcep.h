#pragma once

#include "core/Exception.h"

#include <new>
#include <string>

// Failure of an image codec: one message text. Every failure of a codec, allocation failures
// included, reaches its caller as this class.
class ImFormatExcep : public Veltra::Exception
{
public:
	explicit ImFormatExcep(const std::string& s_) : Veltra::Exception(s_) {}
};

// Runs the work of a codec's public entry on the file at path so that whatever fails reaches
// the caller as ImFormatExcep: the codec's own errors pass unchanged, another family's error
// (an image too large to allocate, a file that cannot be mapped) keeps its message, and a
// failed standard allocation is reported as such.
template <class Body>
auto runCodec(const std::string& path, Body body) -> decltype(body())
{
	try
	{
		return body();
	}
	catch(ImFormatExcep&)
	{
		throw;
	}
	catch(Veltra::Exception& e)
	{
		throw ImFormatExcep(e.what());
	}
	catch(std::bad_alloc&)
	{
		throw ImFormatExcep("Out of memory while processing image '" + path + "'.");
	}
}
