#pragma once

#include "sorvel/SourceBuffer.h"
#include "sorvel/Token.h"
#include <string>
#include <vector>

class Parser;

namespace Sorvel
{

// Cuts a source buffer into tokens. Keywords reach the parser as identifiers.
class Lexer
{
public:
	// Appends the buffer's tokens to tokens. Throws LexerExcep on the first bad input,
	// leaving the tokens read so far in the vector.
	static void tokenise(const SourceBufferRef& buffer, std::vector<TokenBaseRef>& tokens);

	// Each reader starts on the literal's first character, appends one token and leaves
	// the cursor on the first byte after it.
	static void parseStringLiteral(const SourceBufferRef& buffer, Parser& parser, std::vector<TokenBaseRef>& tokens);
	static void parseCharLiteral(const SourceBufferRef& buffer, Parser& parser, std::vector<TokenBaseRef>& tokens);
	static void parseNumericLiteral(const SourceBufferRef& buffer, Parser& parser, std::vector<TokenBaseRef>& tokens);
	static void parseIdentifierOrKeyword(const SourceBufferRef& buffer, Parser& parser, std::vector<TokenBaseRef>& tokens);

	// Called on the 'u' of a \u{...} escape; appends the code point's UTF-8 bytes to out.
	static void parseUnicodeEscapeSequence(const SourceBufferRef& buffer, Parser& parser, std::string& out);
};

} // namespace Sorvel
