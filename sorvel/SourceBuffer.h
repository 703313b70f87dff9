#pragma once

#include "core/RefCounted.h"
#include "core/Reference.h"
#include <string>

namespace Sorvel
{

// A named Sorvel source text. Nodes keep uncounted pointers into it, so whoever parses
// a buffer keeps it alive for as long as any tree made from it exists.
class SourceBuffer : public RefCounted
{
public:
	SourceBuffer(const std::string& name_, const std::string& source_) : name(name_), source(source_) {}

	// Reads the whole file (CR LF turned into LF). File errors become BaseException.
	static Reference<SourceBuffer> loadFromDisk(const std::string& path);

	std::string name;
	std::string source;
	// Set by whoever makes the buffer when the code ships with the program. Only such code
	// may skip the bounds proofs (allow_unsafe_operations); code from outside (scene files,
	// network peers, downloaded materials) is always proven.
	bool shipped_with_program = false;
	// The text a user wrote, when this buffer was generated from it (a scene's shader in GPU
	// form): what an error in the buffer should quote to that user.
	std::string user_source;
};

typedef Reference<SourceBuffer> SourceBufferRef;

} // namespace Sorvel
