#include "sorvel/SrcLocation.h"

#include "core/StringUtils.h"
#include <algorithm>

namespace Sorvel
{

std::string errorContext(const BufferPosition& p)
{
	if(p.buffer.isNull())
		return "\nPosition unknown";

	const std::string& text = p.buffer->source;
	uint64_t line = 0;
	uint64_t column = 0;
	// The end of the text (where the lexer reports input that stops too early) is the end
	// of the last line; a position beyond it counts as line 1, column 0.
	if(p.pos <= text.size())
	{
		for(uint64_t i = 0; i < p.pos; ++i)
		{
			if(text[i] == '\n')
			{
				line++;
				column = 0;
			}
			else
				column++;
		}
	}

	const std::string line_text = StringUtils::getLineFromPos(text, std::min<uint64_t>(p.pos - column, text.size()));

	std::string s = "\n" + p.buffer->name + ", line " + StringUtils::toString((uint64_t)(line + 1)) + ":\n" + line_text + "\n";
	const uint64_t indent = std::min<uint64_t>(column, line_text.size());
	for(uint64_t i = 0; i < indent; ++i)
		s.push_back(line_text[i] == '\t' ? '\t' : ' ');
	s += "^";
	for(uint64_t i = 1; i < p.len; ++i)
		s.push_back('~');
	return s;
}

std::string errorContext(const SrcLocation& loc)
{
	if(!loc.source_buffer)
		return "Invalid Location";
	return errorContext(BufferPosition(loc));
}

} // namespace Sorvel
