// The Sorvel lexer and parser on arbitrary text: a program parses (and then prints, prints back
// as source and clones) or fails with a language error.

#include "sorvel/BaseException.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/LangParser.h"
#include "sorvel/Lexer.h"
#include "sorvel/SourceBuffer.h"

#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace Sorvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	// The first byte picks the parser's options, the rest is the program.
	const uint8_t options = size ? data[0] : 0;
	SourceBufferRef buffer = new SourceBuffer("fuzz", size ? std::string((const char*)data + 1, size - 1) : std::string());
	try
	{
		std::vector<TokenBaseRef> tokens;
		Lexer::tokenise(buffer, tokens);
		LangParser parser((options & 1) != 0, (options & 2) != 0);
		std::map<std::string, StructureTypeRef> structure_types;
		std::vector<StructureTypeRef> new_structure_types;
		int order_num = 0;
		BufferRootRef root = parser.parseSourceBuffer(tokens, buffer, (options & 4) != 0, structure_types, new_structure_types, order_num);
		std::ostringstream dump;
		root->print(0, dump);
		root->toSourceString(0);
		for(const ASTNodeRef& def : root->top_level_defs)
		{
			CloneMap clone_map;
			def->clone(clone_map);
		}
	}
	catch(BaseException&)
	{
	}
	return 0;
}
