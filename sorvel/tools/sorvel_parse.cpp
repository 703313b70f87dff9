// Prints the tokens, the syntax tree and the re-printed source of Sorvel programs.
// Usage: sorvel_parse [--double] [--real-is-double] [--check-structures] file...
// A file named "-" is read from standard input.

#include "sorvel/ASTNode.h"
#include "sorvel/BaseException.h"
#include "sorvel/LangParser.h"
#include "sorvel/Lexer.h"
#include "sorvel/Token.h"
#include "core/StringUtils.h"
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace Sorvel;

// Builds one line of the token listing: position, kind, then any payload the token carries. The
// casts are unchecked, so each case must name the class that really goes with that type value.
static std::string tokenText(const TokenBase& t)
{
	// Start index and length in characters come first: a token at index 12 that is 3 long begins
	// "12+3 ".
	std::string s = StringUtils::toString((uint64_t)t.char_index) + "+" + StringUtils::toString((uint64_t)t.num_chars) + " ";
	switch(t.type)
	{
	case FLOAT_LITERAL_TOKEN:
	{
		const FloatLiteralToken& f = static_cast<const FloatLiteralToken&>(t);
		return s + "FLOAT " + StringUtils::doubleToString(f.value) + (f.suffix == 'f' ? " (suffix f)" : "");
	}
	case INT_LITERAL_TOKEN:
	{
		const IntLiteralToken& n = static_cast<const IntLiteralToken&>(t);
		// Signedness and width are joined into one tag, so a signed 32-bit 7 ends as "INT 7 i32"
		// and an unsigned one as "INT 7 u32".
		return s + "INT " + StringUtils::toString(n.value) + (n.is_signed ? " i" : " u") + StringUtils::toString((int32_t)n.num_bits);
	}
	case BOOL_LITERAL_TOKEN: return s + "BOOL " + (static_cast<const BoolLiteralToken&>(t).value ? "true" : "false");
	case STRING_LITERAL_TOKEN: return s + "STRING \"" + static_cast<const StringLiteralToken&>(t).value + "\"";
	case CHAR_LITERAL_TOKEN: return s + "CHAR '" + static_cast<const CharLiteralToken&>(t).value + "'";
	case IDENTIFIER_TOKEN: return s + "IDENTIFIER " + static_cast<const IdentifierToken&>(t).value;
	case CLOSE_SQUARE_BRACKET_TOKEN:
	{
		const std::string& suffix = static_cast<const CLOSE_SQUARE_BRACKET_Token&>(t).suffix;
		return s + tokenName(t.type) + (suffix.empty() ? "" : " suffix " + suffix);
	}
	// A token type without its own case shows only its name; one that carries a value needs a case
	// above for that value to appear.
	default: return s + tokenName(t.type);
	}
}

int main(int argc, char** argv)
{
	bool double_literals = false;
	bool real_is_double = false;
	bool check_structures = false;
	std::vector<std::string> paths;
	for(int i = 1; i < argc; ++i)
	{
		// Options may stand before, between or after the paths, and apply to all files because
		// parsing starts only after this loop. Any argument not matched here is taken as a path.
		const std::string arg = argv[i];
		if(arg == "--double")
			double_literals = true;
		else if(arg == "--real-is-double")
			real_is_double = true;
		else if(arg == "--check-structures")
			check_structures = true;
		else if(arg == "--help" || arg == "-h")
		{
			std::cout << "Usage: sorvel_parse [--double] [--real-is-double] [--check-structures] file...\n";
			return 0;
		}
		else
			paths.push_back(arg);
	}
	if(paths.empty())
	{
		std::cerr << "Usage: sorvel_parse [--double] [--real-is-double] [--check-structures] file...\n";
		// 2 marks a call without paths, distinct from 1, which means at least one file failed.
		return 2;
	}

	LangParser parser(double_literals, real_is_double);
	// These containers and the counter live outside the loop, so each parse receives them as the
	// previous one left them. The order of files on the command line can therefore matter.
	std::map<std::string, StructureTypeRef> structure_types;
	std::vector<StructureTypeRef> new_structure_types;
	int order_num = 0;
	int result = 0;

	for(const std::string& path : paths)
	{
		// The try sits inside the loop so that a BaseException from one file is reported and the
		// remaining files are still processed.
		try
		{
			SourceBufferRef buffer;
			if(path == "-")
				buffer = new SourceBuffer("stdin", std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()));
			else
				buffer = SourceBuffer::loadFromDisk(path);

			std::vector<TokenBaseRef> tokens;
			Lexer::tokenise(buffer, tokens);
			std::cout << "=== " << buffer->name << ": " << tokens.size() << " tokens\n";
			for(const TokenBaseRef& t : tokens)
				std::cout << tokenText(*t) << "\n";

			// The tokens are already printed by now, so a file that lexes but fails to parse still
			// shows its token list, without the tree and source sections.
			BufferRootRef root = parser.parseSourceBuffer(tokens, buffer, check_structures, structure_types, new_structure_types, order_num);
			std::cout << "=== tree\n";
			root->print(0, std::cout);
			std::cout << "=== source\n" << root->toSourceString(0);
		}
		catch(BaseException& e)
		{
			std::cerr << e.messageWithPosition() << "\n";
			// Never reset to 0, so a later file that succeeds does not hide an earlier failure.
			result = 1;
		}
	}
	return result;
}
