// The JSON reader on arbitrary text, from a heap buffer of exactly the input's size so that any
// read past the end shows: it gives nodes with valid child indices or throws Veltra::Exception.

#include "core/Exception.h"
#include "core/JSONParser.h"
#include "core/Parser.h"

#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	std::unique_ptr<char[]> text(new char[size]);
	if(size)
		std::memcpy(text.get(), data, size);
	JSONParser parser;
	Parser p(text.get(), size);
	try
	{
		parser.parseValue(p);
	}
	catch(Veltra::Exception&)
	{
		return 0;
	}
	if(p.currentpos > size)
		std::abort();
	for(const JSONNode& node : parser.nodes)
	{
		for(uint32_t child : node.child_indices)
			if(child >= parser.nodes.size())
				std::abort();
		for(const JSONNameValuePair& pair : node.name_val_pairs)
			if(pair.value_node_index >= parser.nodes.size())
				std::abort();
	}
	return 0;
}
