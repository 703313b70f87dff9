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
	// The end of the text (where the lexer reports input that stops too early) is the end
	// of the last line; a position beyond it counts as line 1, column 0.
	if(p.pos <= text.size())
		line = (uint64_t)std::count(text.begin(), text.begin() + (ptrdiff_t)p.pos, '\n');

	// The line is cut around the position and its control bytes escaped, so that one error on
	// a long or binary line stays short and printable.
	const StringUtils::QuotedSourceLine quoted = p.pos <= text.size() ? StringUtils::quoteSourceLine(text, p.pos) : StringUtils::QuotedSourceLine();

	std::string s = "\n" + p.buffer->name + ", line " + StringUtils::toString((uint64_t)(line + 1)) + ":\n" + quoted.line + "\n" +
		quoted.caret_indent + "^";
	// The underline never runs far past what is shown.
	const uint64_t MAX_UNDERLINE = 100;
	for(uint64_t i = 1; i < std::min(p.len, MAX_UNDERLINE); ++i)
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
