// The Sorvel lexer on arbitrary text: it gives tokens or throws a language error.

#include "sorvel/BaseException.h"
#include "sorvel/Lexer.h"
#include "sorvel/SourceBuffer.h"

#include <string>
#include <vector>

using namespace Sorvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	SourceBufferRef buffer = new SourceBuffer("fuzz", std::string((const char*)data, size));
	std::vector<TokenBaseRef> tokens;
	try
	{
		Lexer::tokenise(buffer, tokens);
	}
	catch(BaseException&)
	{
	}
	return 0;
}
