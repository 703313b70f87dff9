/*
 * Turns the tokens of one buffer into a syntax tree by recursive descent. parseSourceBuffer reads
 * definitions one after another; expressions descend from parseLet through the ternary and binary
 * operator levels to unary, postfix and basic ones, a level calling the next tighter one for its
 * operands. The functions share a ParseInfo: info.i is the cursor, moved past what was read, next
 * to the recursion depth, the heights of built nodes and one saved expression for re-reading.
 * Errors are thrown as LangParserExcep with a position. A child must be noted before its parent,
 * or its height counts as 1.
 */
#include "sorvel/LangParser.h"

#include "sorvel/AggregateLiterals.h"
#include "sorvel/BaseException.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/FunctionExpression.h"
#include "sorvel/IfExpression.h"
#include "sorvel/LetNodes.h"
#include "sorvel/LiteralNodes.h"
#include "sorvel/NamedConstant.h"
#include "sorvel/OperatorNodes.h"
#include "sorvel/Variable.h"
#include "core/Parser.h"
#include "core/StringUtils.h"

namespace Sorvel
{

//------------------------------------------------------------------------------------
// Locations and nesting limits
//------------------------------------------------------------------------------------

static SrcLocation tokenLocation(const ParseInfo& info, unsigned int index)
{
	// index is unsigned, so a caller's info.i - 1 at the first token wraps to the largest value
	// and also ends here, with an empty location instead of a read outside the vector.
	if(index >= info.tokens.size())
		return SrcLocation(0, 0, info.buffer);
	const TokenBase& t = *info.tokens[index];
	return SrcLocation(t.char_index, t.num_chars, info.buffer);
}

static SrcLocation currentTokenLocation(const ParseInfo& info) { return tokenLocation(info, info.i); }

// The counted position of token number index; (buffer, 0, 0) when there is no such token.
static BufferPosition tokenPosition(const ParseInfo& info, unsigned int index)
{
	return BufferPosition(tokenLocation(info, index));
}

[[noreturn]] static void throwNestingError(const BufferPosition& pos, int limit)
{
	throw LangParserExcep("Expression is nested too deeply (more than " + StringUtils::toString((int32_t)limit) + " levels).", pos);
}

// Bounds the parser's recursion: every grammar level that can recurse holds one.
class NestingGuard
{
public:
	explicit NestingGuard(ParseInfo& info_) : info(info_)
	{
		// Depth MAX_NESTING_DEPTH itself is allowed; one more throws. The destructor does not run
		// for an object whose constructor throws, so the increment has to be undone here, or the
		// depth would stay one too high.
		if(++info.nesting_depth > LangParser::MAX_NESTING_DEPTH)
		{
			info.nesting_depth--;
			throwNestingError(LangParser::errorPosition(info), LangParser::MAX_NESTING_DEPTH);
		}
	}
	// Runs on normal return and while an exception unwinds, so the depth matches the guards still
	// alive.
	~NestingGuard() { info.nesting_depth--; }
private:
	ParseInfo& info;
};

// Height of a subtree built so far: 0 for no node, 1 for a node not recorded.
static int subtreeHeight(const ParseInfo& info, const ASTNode* node)
{
	if(!node)
		return 0;
	const auto it = info.node_depths.find(node);
	return it == info.node_depths.end() ? 1 : it->second;
}

// Records the height of a new node and rejects trees too deep for the recursive
// operations run on them later (printing, cloning, destruction). Operator chains such as
// a + b + c + ... are parsed by loops, so the recursion guard alone does not bound them.
static const ASTNodeRef& recordHeight(ParseInfo& info, const ASTNodeRef& node, int tallest_child)
{
	// A leaf has height 1, a + b has 2 and a + b + c has 3, since each further operator puts the
	// previous tree beneath a new node.
	const int height = tallest_child + 1;
	if(height > LangParser::MAX_TREE_DEPTH)
		throwNestingError(BufferPosition(node->location), LangParser::MAX_TREE_DEPTH);
	// The key is the node's address. parseSourceBuffer empties the table after each definition, so
	// later definitions do not meet old entries.
	info.node_depths[node.getPointer()] = height;
	return node;
}

static const ASTNodeRef& noteNode(ParseInfo& info, const ASTNodeRef& node, std::initializer_list<const ASTNode*> children)
{
	// The result refers to the node argument, which is often a temporary made in the call; callers
	// therefore copy it within the same full expression, by returning or assigning it. A null
	// child counts as height 0.
	int tallest = 0;
	for(const ASTNode* child : children)
		tallest = std::max(tallest, subtreeHeight(info, child));
	return recordHeight(info, node, tallest);
}

static const ASTNodeRef& noteNodeWithChildren(ParseInfo& info, const ASTNodeRef& node, const std::vector<ASTNodeRef>& children, const ASTNode* extra = nullptr)
{
	// extra is a child held outside the list: the body of a let block or the callee of a call.
	int tallest = subtreeHeight(info, extra);
	for(const ASTNodeRef& child : children)
		tallest = std::max(tallest, subtreeHeight(info, child.getPointer()));
	return recordHeight(info, node, tallest);
}

static bool isIdentifier(const ParseInfo& info, const std::string& text)
{
	// Keywords such as let, in, then and else arrive as plain identifier tokens and are told apart
	// by their text. At the end of the input the result is false.
	return info.i < info.tokens.size() && info.tokens[info.i]->type == IDENTIFIER_TOKEN &&
		static_cast<const IdentifierToken*>(info.tokens[info.i].getPointer())->value == text;
}

//------------------------------------------------------------------------------------
// Token helpers
//------------------------------------------------------------------------------------

bool LangParser::isTokenCurrent(const ParseInfo& info, int token_type)
{
	return info.i < info.tokens.size() && info.tokens[info.i]->type == token_type;
}

void LangParser::parseToken(ParseInfo& info, int token_type)
{
	if(info.i >= info.tokens.size())
		throw LangParserExcep("End of buffer before " + tokenName(token_type) + " token.", errorPosition(info));
	// The cursor moves only on a match; on a mismatch it still points at the offending token,
	// which is what errorPosition reports.
	if(info.tokens[info.i]->type != token_type)
		throw LangParserExcep("Expected " + tokenName(token_type) + ", found " + tokenDescription(*info.tokens[info.i]) + ".", errorPosition(info));
	info.i++;
}

const std::string LangParser::parseIdentifier(ParseInfo& info, const std::string& what)
{
	if(info.i >= info.tokens.size())
		throw LangParserExcep("End of buffer before " + what + " identifier.", errorPosition(info));
	if(info.tokens[info.i]->type != IDENTIFIER_TOKEN)
		throw LangParserExcep("Expected " + what + " identifier.", errorPosition(info));
	return static_cast<const IdentifierToken*>(info.tokens[info.i++].getPointer())->value;
}

void LangParser::parseExpectedIdentifier(ParseInfo& info, const std::string& text)
{
	if(info.i >= info.tokens.size())
		throw LangParserExcep("End of buffer before " + text + " identifier.", errorPosition(info));
	if(!isIdentifier(info, text))
		throw LangParserExcep("Expected identifier '" + text + "'.", errorPosition(info));
	info.i++;
}

BufferPosition LangParser::errorPosition(const ParseInfo& info)
{
	if(info.i < info.tokens.size())
		return tokenPosition(info, info.i);
	// Past the last token: the last byte of the text.
	const uint64_t text_size = info.buffer ? info.buffer->source.size() : 0;
	// A 10-byte text gives offset 9 and length 1. An empty text, or no buffer, falls through to
	// offset 0 with length 0.
	if(text_size > 0)
		return BufferPosition(SrcLocation(text_size - 1, 1, info.buffer));
	return BufferPosition(SrcLocation(0, 0, info.buffer));
}

BufferPosition LangParser::prevTokenLoc(const ParseInfo& info)
{
	if(info.i == 0)
		return BufferPosition(SrcLocation(0, 0, info.buffer));
	return tokenPosition(info, info.i - 1);
}

const std::string LangParser::tokenDescription(const TokenBase& token)
{
	switch(token.type)
	{
	case FLOAT_LITERAL_TOKEN: return "float literal '" + StringUtils::doubleToString(static_cast<const FloatLiteralToken&>(token).value) + "'";
	case INT_LITERAL_TOKEN: return "int literal '" + StringUtils::toString(static_cast<const IntLiteralToken&>(token).value) + "'";
	case BOOL_LITERAL_TOKEN: return std::string("bool literal '") + (static_cast<const BoolLiteralToken&>(token).value ? "true" : "false") + "'";
	case STRING_LITERAL_TOKEN: return "string literal '" + static_cast<const StringLiteralToken&>(token).value + "'";
	case CHAR_LITERAL_TOKEN: return "char literal '" + static_cast<const CharLiteralToken&>(token).value + "'";
	case IDENTIFIER_TOKEN: return "identifier '" + static_cast<const IdentifierToken&>(token).value + "'";
	default: return tokenName(token.type);
	}
}

//------------------------------------------------------------------------------------
// Top level
//------------------------------------------------------------------------------------

LangParser::LangParser(bool floating_point_literals_default_to_double_, bool real_is_double_)
:	floating_point_literals_default_to_double(floating_point_literals_default_to_double_),
	real_is_double(real_is_double_)
{
	comparison_tokens.push_back(DOUBLE_EQUALS_TOKEN);
	comparison_tokens.push_back(NOT_EQUALS_TOKEN);
	comparison_tokens.push_back(LEFT_ANGLE_BRACKET_TOKEN);
	comparison_tokens.push_back(RIGHT_ANGLE_BRACKET_TOKEN);
	comparison_tokens.push_back(LESS_EQUAL_TOKEN);
	comparison_tokens.push_back(GREATER_EQUAL_TOKEN);
}

BufferRootRef LangParser::parseSourceBuffer(const std::vector<TokenBaseRef>& tokens, const SourceBufferRef& buffer, bool check_structures_exist,
	std::map<std::string, StructureTypeRef>& structure_types, std::vector<StructureTypeRef>& new_structure_types, int& order_num)
{
	BufferRootRef root = new BufferRoot(SrcLocation(0, 0, buffer.getPointer()));

	ParseInfo info(tokens, buffer.getPointer(), structure_types);
	// Numbering continues from the caller's value. Starting at 5, a struct's constructor and
	// getters share 5, the following def gets 6 and the caller receives 7.
	info.order_num = order_num;
	info.check_structures_exist = check_structures_exist;

	while(info.i < tokens.size())
	{
		if(tokens[info.i]->type != IDENTIFIER_TOKEN)
			throw LangParserExcep("Expected 'def'.", errorPosition(info));

		const std::string& word = static_cast<const IdentifierToken*>(tokens[info.i].getPointer())->value;
		if(word == "def")
		{
			info.i++;
			// The name is consumed here because parseFunctionDefinitionGivenName starts behind it
			// and takes the definition's location from the token before the cursor.
			const std::string name = parseIdentifier(info, "function name");
			root->top_level_defs.push_back(parseFunctionDefinitionGivenName(info, name, false));
			// Type parameters end with their function. Left in the list, a T of this def would
			// still resolve as a generic type in a following struct or constant.
			info.generic_type_param_names.clear();
			info.order_num++;
		}
		else if(word == "struct")
		{
			// Saved first, because the cursor is past the closing brace by the time a duplicate
			// name is found.
			const BufferPosition struct_pos = errorPosition(info);
			StructureTypeRef struct_type = parseStructureDefinition(info);
			if(structure_types.find(struct_type->name) != structure_types.end())
				throw LangParserExcep("struct with name '" + struct_type->name + "' already defined: ", struct_pos);
			structure_types[struct_type->name] = struct_type;
			new_structure_types.push_back(struct_type);

			// The constructor, then one getter per field.
			std::vector<FunctionArg> ctor_args;
			// One argument per field in declared order. The constructor has no body, only a
			// built-in implementation, and bears the struct's name.
			for(size_t f = 0; f < struct_type->component_types.size(); ++f)
				ctor_args.push_back(FunctionArg(struct_type->component_types[f], struct_type->component_names[f]));
			root->top_level_defs.push_back(new FunctionDefinition(SrcLocation::invalidLocation(), info.order_num, struct_type->name, ctor_args,
				ASTNodeRef(), struct_type, new Constructor(struct_type)));

			for(size_t f = 0; f < struct_type->component_types.size(); ++f)
			{
				// A getter is a function named after the field with the structure as its one
				// argument. p.x is parsed as the call x(p), so it has the form these getters take.
				std::vector<FunctionArg> getter_args(1, FunctionArg(struct_type, "s"));
				root->top_level_defs.push_back(new FunctionDefinition(SrcLocation::invalidLocation(), info.order_num, struct_type->component_names[f], getter_args,
					ASTNodeRef(), struct_type->component_types[f], new GetField(struct_type, (int)f)));
			}
			info.order_num++;
		}
		else
		{
			root->top_level_defs.push_back(parseNamedConstant(info));
			info.order_num++;
		}
		// Heights are only needed within one definition.
		info.node_depths.clear();
	}

	// Reached only when the whole buffer parsed; a throw leaves the caller's counter as it was.
	order_num = info.order_num;
	return root;
}

ASTNodeRef LangParser::parseNamedConstant(ParseInfo& info)
{
	const SrcLocation loc = currentTokenLocation(info);
	const unsigned int start = info.i;
	std::string name = parseIdentifier(info, "name");
	TypeRef declared_type;
	// x = 1 has the name first, while float x = 1 has a type first. One identifier cannot settle
	// it, so the token after it does: without '=' the cursor goes back and the same tokens are
	// read as a type.
	if(!isTokenCurrent(info, EQUALS_TOKEN))
	{
		info.i = start;
		declared_type = parseType(info);
		name = parseIdentifier(info, "variable name");
	}
	parseToken(info, EQUALS_TOKEN);
	ASTNodeRef value = parseLet(info);
	return new NamedConstant(declared_type, name, value, loc, info.order_num);
}

StructureTypeRef LangParser::parseStructureDefinition(ParseInfo& info)
{
	parseExpectedIdentifier(info, "struct");
	const std::string name = parseIdentifier(info, "structure name");
	parseToken(info, OPEN_BRACE_TOKEN);

	std::vector<TypeRef> types;
	std::vector<std::string> names;
	// An empty pair of braces is accepted. After a comma another field must follow, since
	// parseType demands an identifier.
	if(!isTokenCurrent(info, CLOSE_BRACE_TOKEN))
	{
		while(true)
		{
			types.push_back(parseType(info));
			names.push_back(parseIdentifier(info, "field name"));
			if(!isTokenCurrent(info, COMMA_TOKEN))
				break;
			info.i++;
		}
	}
	parseToken(info, CLOSE_BRACE_TOKEN);
	return new StructureType(name, types, names);
}

Reference<FunctionDefinition> LangParser::parseFunctionDefinitionGivenName(ParseInfo& info, const std::string& name, bool is_anon_func)
{
	try
	{
		NestingGuard guard(info);
		// The token before the cursor is the name of a def, or the backslash of an anonymous
		// function.
		const SrcLocation loc = tokenLocation(info, info.i - 1);

		info.generic_type_param_names.clear();

		std::vector<std::string> type_param_names;
		// Must come before the parameter list: the names go into info so that parameter and return
		// types can resolve to them. In <A, B>, B becomes the generic type with index 1. The local
		// copy ends up in the definition.
		if(isTokenCurrent(info, LEFT_ANGLE_BRACKET_TOKEN))
		{
			info.i++;
			while(true)
			{
				const std::string type_param = parseIdentifier(info, "type parameter");
				type_param_names.push_back(type_param);
				info.generic_type_param_names.push_back(type_param);
				if(!isTokenCurrent(info, COMMA_TOKEN))
					break;
				info.i++;
			}
			parseToken(info, RIGHT_ANGLE_BRACKET_TOKEN);
		}

		std::vector<FunctionArg> args;
		parseParameterList(info, args);

		bool noinline = false;
		bool opencl_noinline = false;
		if(isTokenCurrent(info, EXCLAMATION_MARK_TOKEN))
		{
			info.i++;
			const std::string attribute = parseIdentifier(info, "attribute");
			if(attribute == "noinline")
				noinline = true;
			else if(attribute == "opencl_noinline")
				opencl_noinline = true;
			else
				throw LangParserExcep("Error occurred while parsing function '" + name + "': unknown attribute '" + attribute + "'", errorPosition(info));
		}

		TypeRef declared_return_type;
		if(!is_anon_func)
		{
			if(!isTokenCurrent(info, COLON_TOKEN))
				declared_return_type = parseType(info);
			parseToken(info, COLON_TOKEN);
		}
		else
		{
			// An anonymous function may end its signature with ':' or '->', so both must be ruled
			// out before a type is read.
			if(!isTokenCurrent(info, COLON_TOKEN) && !isTokenCurrent(info, RIGHT_ARROW_TOKEN))
				declared_return_type = parseType(info);
			if(isTokenCurrent(info, COLON_TOKEN) || isTokenCurrent(info, RIGHT_ARROW_TOKEN))
				info.i++;
			else
				throw LangParserExcep("Error occurred while parsing anon function: expected ':' or '->'", errorPosition(info));
		}

		ASTNodeRef body = parseLet(info);

		// info.order_num changes only between top-level definitions, so an anonymous function
		// carries the number of the definition around it.
		Reference<FunctionDefinition> def = new FunctionDefinition(loc, info.order_num, name, args, body, declared_return_type, BuiltInFunctionImplRef());
		def->generic_type_param_names = type_param_names;
		def->noinline = noinline;
		def->opencl_noinline = opencl_noinline;
		noteNode(info, def, { body.getPointer() });
		return def;
	}
	catch(LangParserExcep& e)
	{
		// Each enclosing function adds its prefix as the error travels outwards, outermost name
		// first, while the position stays that of the original error.
		throw LangParserExcep("Error occurred while parsing function '" + name + "': " + e.what(), e.location);
	}
}

void LangParser::parseParameterList(ParseInfo& info, std::vector<FunctionArg>& args)
{
	parseToken(info, OPEN_PARENTHESIS_TOKEN);
	// Both ways out of the loop leave the cursor on ')', which is skipped below. After a comma the
	// condition is tested again, so a trailing comma as in (float x,) is accepted.
	while(!isTokenCurrent(info, CLOSE_PARENTHESIS_TOKEN))
	{
		if(info.i >= info.tokens.size())
			throw LangParserExcep("End of buffer before end of parameter list.", errorPosition(info));

		TypeRef type = parseType(info);
		const std::string name = parseIdentifier(info, "parameter name");
		args.push_back(FunctionArg(type, name));

		if(info.i >= info.tokens.size())
			throw LangParserExcep("End of buffer before end of parameter list.", errorPosition(info));
		if(isTokenCurrent(info, CLOSE_PARENTHESIS_TOKEN))
			break;
		if(isTokenCurrent(info, COMMA_TOKEN))
			info.i++;
		else
			throw LangParserExcep("Expected ',' or ')' while parsing parameter list of function. ", errorPosition(info));
	}
	info.i++; // the closing parenthesis
}

Reference<FunctionDefinition> LangParser::parseAnonFunction(ParseInfo& info)
{
	parseToken(info, BACK_SLASH_TOKEN);
	// Named after the index of the token after the backslash, unique within the buffer.
	const std::string name = "anon_func_" + StringUtils::toString((uint32_t)info.i);
	Reference<FunctionDefinition> def = parseFunctionDefinitionGivenName(info, name, true);
	def->is_anon_func = true;
	return def;
}

//------------------------------------------------------------------------------------
// Types
//------------------------------------------------------------------------------------

TypeRef LangParser::parseType(ParseInfo& info)
{
	TypeRef t = parseSingleType(info);
	// A lone type is returned as it is, so a SumType built here has at least two alternatives, in
	// source order.
	if(!isTokenCurrent(info, OR_TOKEN))
		return t;
	std::vector<TypeRef> types(1, t);
	while(isTokenCurrent(info, OR_TOKEN))
	{
		info.i++;
		types.push_back(parseSingleType(info));
	}
	return new SumType(types);
}

Reference<IntLiteral> LangParser::parseIntLiteral(ParseInfo& info)
{
	if(info.i >= info.tokens.size())
		throw LangParserExcep("End of buffer while parsing int literal.", errorPosition(info));
	if(info.tokens[info.i]->type != INT_LITERAL_TOKEN)
		throw LangParserExcep("token is not an integer literal.", errorPosition(info));
	const IntLiteralToken* t = static_cast<const IntLiteralToken*>(info.tokens[info.i].getPointer());
	Reference<IntLiteral> lit = new IntLiteral(t->value, t->num_bits, t->is_signed, currentTokenLocation(info));
	info.i++;
	return lit;
}

TypeRef LangParser::parseSingleType(ParseInfo& info)
{
	NestingGuard guard(info);

	std::string name = parseIdentifier(info, "type");
	std::string address_space;
	// An address space word may precede the type name. It is handed on to opaque, array and
	// structure types below.
	if(name == "constant" || name == "global" || name == "__constant" || name == "__global")
	{
		address_space = name;
		name = parseIdentifier(info, "type");
	}

	TypeRef t;
	if(name == "float")
		t = new Float();
	else if(name == "double")
		t = new Double();
	else if(name == "real")
		t = real_is_double ? TypeRef(new Double()) : TypeRef(new Float());
	else if(name == "int" || name == "int32")
		t = new Int(32, true);
	else if(name == "int16")
		t = new Int(16, true);
	else if(name == "int64")
		t = new Int(64, true);
	else if(name == "uint" || name == "uint32")
		t = new Int(32, false);
	else if(name == "uint16")
		t = new Int(16, false);
	else if(name == "uint64")
		t = new Int(64, false);
	else if(name == "string")
		t = new String();
	else if(name == "char")
		t = new CharType();
	else if(name == "opaque" || name == "voidptr")
	{
		t = new OpaqueType();
		t->address_space = address_space;
	}
	else if(name == "bool")
		t = new Bool();
	else if(name == "map")
	{
		parseToken(info, LEFT_ANGLE_BRACKET_TOKEN);
		TypeRef from = parseType(info);
		parseToken(info, COMMA_TOKEN);
		TypeRef to = parseType(info);
		parseToken(info, RIGHT_ANGLE_BRACKET_TOKEN);
		t = new Map(from, to);
	}
	else if(name == "array")
	{
		parseToken(info, LEFT_ANGLE_BRACKET_TOKEN);
		TypeRef elem = parseType(info);
		parseToken(info, COMMA_TOKEN);
		Reference<IntLiteral> len = parseIntLiteral(info);
		parseToken(info, RIGHT_ANGLE_BRACKET_TOKEN);
		t = new ArrayType(elem, (uint64_t)len->value);
		t->address_space = address_space;
	}
	else if(name == "varray")
	{
		parseToken(info, LEFT_ANGLE_BRACKET_TOKEN);
		TypeRef elem = parseType(info);
		parseToken(info, RIGHT_ANGLE_BRACKET_TOKEN);
		t = new VArrayType(elem);
	}
	else if(name == "function")
		t = parseFunctionType(info);
	else if(name == "vector")
		t = parseVectorType(info);
	else if(name == "tuple")
		t = parseTupleType(info);
	else
	{
		// Built-in names were tried above, so they win over a structure of the same name, and a
		// structure wins over a type parameter.
		const auto it = info.structure_types.find(name);
		if(it != info.structure_types.end())
		{
			// Shared structure types take the qualifier of every reference.
			it->second->address_space = address_space;
			return it->second;
		}
		for(size_t k = 0; k < info.generic_type_param_names.size(); ++k)
			if(info.generic_type_param_names[k] == name)
				return new GenericType(name, (int)k);
		if(info.check_structures_exist)
			throw LangParserExcep("Unknown type '" + name + "'.", prevTokenLoc(info));
		// A placeholder for a structure that later passes resolve or reject.
		t = new StructureType(name, std::vector<TypeRef>(), std::vector<std::string>());
		t->address_space = address_space;
	}
	return t;
}

// "<" one or more types separated by commas ">".
static std::vector<TypeRef> parseTypeArguments(LangParser& parser, ParseInfo& info)
{
	LangParser::parseToken(info, LEFT_ANGLE_BRACKET_TOKEN);
	std::vector<TypeRef> types;
	while(true)
	{
		types.push_back(parser.parseType(info));
		if(!LangParser::isTokenCurrent(info, COMMA_TOKEN))
			break;
		info.i++;
	}
	LangParser::parseToken(info, RIGHT_ANGLE_BRACKET_TOKEN);
	return types;
}

TypeRef LangParser::parseFunctionType(ParseInfo& info)
{
	// The last type is the result: function<float, int, bool> takes a float and an int and returns
	// a bool, and function<float> takes nothing. parseTypeArguments returns at least one type, so
	// back() is valid.
	std::vector<TypeRef> types = parseTypeArguments(*this, info);
	TypeRef return_type = types.back();
	types.pop_back();
	return new Function(types, return_type, false);
}

TypeRef LangParser::parseVectorType(ParseInfo& info)
{
	parseToken(info, LEFT_ANGLE_BRACKET_TOKEN);
	TypeRef elem = parseType(info);
	parseToken(info, COMMA_TOKEN);
	Reference<IntLiteral> num = parseIntLiteral(info);
	const uint64_t n = (uint64_t)num->value;
	// As unsigned, a negative number becomes huge and fails the upper bound, so 1 to 127 is what
	// remains and fits the cast to uint32_t.
	if(n < 1 || n > 127)
		throw LangParserExcep("num must be > 0, < 128", errorPosition(info));
	parseToken(info, RIGHT_ANGLE_BRACKET_TOKEN);
	return new VectorType(elem, (uint32_t)n);
}

TypeRef LangParser::parseTupleType(ParseInfo& info)
{
	return new TupleType(parseTypeArguments(*this, info));
}

//------------------------------------------------------------------------------------
// Expressions
//------------------------------------------------------------------------------------

ASTNodeRef LangParser::parseLet(ParseInfo& info)
{
	// An expression that a backed-up construct reads again from the same token.
	if(info.reparse_node.nonNull() && info.i == info.reparse_index)
	{
		// Taking the saved node clears it, so it is used once and cannot appear at two places in
		// the tree. The cursor jumps to where the first reading ended. Without this, each nested
		// construct that backs up would read its contents twice, and the work would double per
		// level.
		ASTNodeRef node = info.reparse_node;
		info.reparse_node = ASTNodeRef();
		info.i = info.reparse_end;
		return node;
	}

	NestingGuard guard(info);

	if(!isIdentifier(info, "let"))
		return parseTernaryConditionalExpression(info);

	const SrcLocation loc = currentTokenLocation(info);
	info.i++;

	std::vector<LetASTNodeRef> lets;
	// Clauses follow one another without a separator: in let a = 1 b = a in a + b the value 1 ends
	// because b cannot continue an expression.
	while(info.i < info.tokens.size() && !isIdentifier(info, "in"))
	{
		// Kept for the duplicate error, as the cursor is past the clause when the names are
		// compared. Names of other let blocks do not take part, so an inner block may reuse one.
		const unsigned int clause_start = info.i;
		LetASTNodeRef clause = parseLetClause(info);
		for(const LetVar& v : clause->vars)
			for(const LetASTNodeRef& earlier : lets)
				for(const LetVar& w : earlier->vars)
					if(v.name == w.name)
						throw LangParserExcep("Let with this name already defined in let block.", tokenPosition(info, clause_start));
		lets.push_back(clause);
	}
	parseExpectedIdentifier(info, "in");
	ASTNodeRef body = parseLet(info);

	ASTNodeRef block = new LetBlock(body, lets, loc);
	std::vector<ASTNodeRef> children(lets.begin(), lets.end());
	return noteNodeWithChildren(info, block, children, body.getPointer());
}

Reference<LetASTNode> LangParser::parseLetClause(ParseInfo& info)
{
	const SrcLocation loc = currentTokenLocation(info);
	std::vector<LetVar> vars;
	while(true)
	{
		const unsigned int start = info.i;
		std::string name = parseIdentifier(info, "variable name");
		TypeRef declared_type;
		// A single identifier followed by '=' or ',' is a name; otherwise the cursor returns to it
		// and a type is read first. The choice is made per variable, so float a, b = t gives a a
		// type and b none.
		if(!isTokenCurrent(info, EQUALS_TOKEN) && !isTokenCurrent(info, COMMA_TOKEN))
		{
			info.i = start;
			declared_type = parseType(info);
			name = parseIdentifier(info, "variable name");
		}
		vars.push_back(LetVar(name, declared_type));

		if(isTokenCurrent(info, COMMA_TOKEN))
			info.i++;
		else if(isTokenCurrent(info, EQUALS_TOKEN))
		{
			parseToken(info, EQUALS_TOKEN);
			ASTNodeRef value = parseLet(info);
			Reference<LetASTNode> let_node = new LetASTNode(vars, value, loc);
			noteNode(info, let_node, { value.getPointer() });
			return let_node;
		}
		else
			throw LangParserExcep("Expected ',' or '=' while parsing let.", errorPosition(info));
	}
}

ASTNodeRef LangParser::parseTernaryConditionalExpression(ParseInfo& info)
{
	ASTNodeRef cond = parseBinaryLogicalExpression(info);
	if(!isTokenCurrent(info, QUESTION_MARK_TOKEN))
		return cond;
	// The branches call this level again, so a ? b : c ? d : e groups as a ? b : (c ? d : e). They
	// bypass parseLet, so a let in a branch needs parentheses.
	NestingGuard guard(info);
	info.i++;
	ASTNodeRef a = parseTernaryConditionalExpression(info);
	parseToken(info, COLON_TOKEN);
	ASTNodeRef b = parseTernaryConditionalExpression(info);
	return noteNode(info, new IfExpression(cond->location, cond, a, b), { cond.getPointer(), a.getPointer(), b.getPointer() });
}

// One operator of a left-associative level: its token and the node it builds.
struct BinaryOperator
{
	int token_type;
	// The node constructors take their arguments in different orders; the make functions below
	// give them one signature, so that a plain function pointer can stand for each.
	ASTNode* (*make)(const SrcLocation& loc, const ASTNodeRef& left, const ASTNodeRef& right);
};

template <class Node>
static ASTNode* makeArithmetic(const SrcLocation& loc, const ASTNodeRef& left, const ASTNodeRef& right) { return new Node(loc, left, right); }
template <int OP>
static ASTNode* makeBitwise(const SrcLocation& loc, const ASTNodeRef& left, const ASTNodeRef& right) { return new BinaryBitwiseExpression(OP, left, right, loc); }
template <int OP>
static ASTNode* makeBoolean(const SrcLocation& loc, const ASTNodeRef& left, const ASTNodeRef& right) { return new BinaryBooleanExpr(OP, left, right, loc); }

// Operands read by parse_operand, joined left to right by the level's operators; each
// node is located at its operator.
static ASTNodeRef parseLeftAssociative(LangParser& parser, ParseInfo& info, ASTNodeRef (LangParser::*parse_operand)(ParseInfo&),
	std::initializer_list<BinaryOperator> operators)
{
	// a - b - c becomes (a - b) - c: the tree so far turns into the left operand of the next
	// operator. The loop does not recurse per operator, so recordHeight is what limits a long
	// chain.
	ASTNodeRef left = (parser.*parse_operand)(info);
	while(true)
	{
		const BinaryOperator* op = nullptr;
		for(const BinaryOperator& candidate : operators)
			if(LangParser::isTokenCurrent(info, candidate.token_type))
			{
				op = &candidate;
				break;
			}
		if(!op)
			return left;

		const SrcLocation loc = currentTokenLocation(info);
		info.i++;
		ASTNodeRef right = (parser.*parse_operand)(info);
		left = noteNode(info, op->make(loc, left, right), { left.getPointer(), right.getPointer() });
	}
}

ASTNodeRef LangParser::parseBinaryLogicalExpression(ParseInfo& info)
{
	// AND and OR share one level and group from the left, so a OR b AND c is (a OR b) AND c.
	return parseLeftAssociative(*this, info, &LangParser::parseBinaryBitwiseExpression, {
		{ AND_TOKEN, makeBoolean<BinaryBooleanExpr::And> },
		{ OR_TOKEN, makeBoolean<BinaryBooleanExpr::Or> } });
}

ASTNodeRef LangParser::parseBinaryBitwiseExpression(ParseInfo& info)
{
	// The three bitwise operators also share a level. Comparisons bind tighter: a & b == c is a &
	// (b == c).
	return parseLeftAssociative(*this, info, &LangParser::parseComparisonExpression, {
		{ BITWISE_AND_TOKEN, makeBitwise<BinaryBitwiseExpression::And> },
		{ BITWISE_OR_TOKEN, makeBitwise<BinaryBitwiseExpression::Or> },
		{ BITWISE_XOR_TOKEN, makeBitwise<BinaryBitwiseExpression::Xor> } });
}

ASTNodeRef LangParser::parseComparisonExpression(ParseInfo& info)
{
	ASTNodeRef left = parseShiftExpression(info);
	const SrcLocation loc = currentTokenLocation(info);
	if(info.i >= info.tokens.size())
		return left;
	// At most one comparison is read here, with no loop around it. In a < b < c the second '<' is
	// left for callers that have no use for it, so a chain ends in an error.
	for(size_t k = 0; k < comparison_tokens.size(); ++k)
	{
		if(info.tokens[info.i]->type == comparison_tokens[k])
		{
			const uint64_t char_index = info.tokens[info.i]->char_index;
			info.i++;
			TokenBaseRef token = makeTokenForType(comparison_tokens[k], char_index);
			ASTNodeRef right = parseShiftExpression(info);
			return noteNode(info, new ComparisonExpression(token, left, right, loc), { left.getPointer(), right.getPointer() });
		}
	}
	return left;
}

ASTNodeRef LangParser::parseShiftExpression(ParseInfo& info)
{
	return parseLeftAssociative(*this, info, &LangParser::parseAddSubExpression, {
		{ LEFT_SHIFT_TOKEN, makeBitwise<BinaryBitwiseExpression::ShiftLeft> },
		{ RIGHT_SHIFT_TOKEN, makeBitwise<BinaryBitwiseExpression::ShiftRight> } });
}

ASTNodeRef LangParser::parseAddSubExpression(ParseInfo& info)
{
	return parseLeftAssociative(*this, info, &LangParser::parseMulDivExpression, {
		{ PLUS_TOKEN, makeArithmetic<AdditionExpression> },
		{ MINUS_TOKEN, makeArithmetic<SubtractionExpression> } });
}

ASTNodeRef LangParser::parseMulDivExpression(ParseInfo& info)
{
	return parseLeftAssociative(*this, info, &LangParser::parseUnaryExpression, {
		{ ASTERISK_TOKEN, makeArithmetic<MulExpression> },
		{ FORWARDS_SLASH_TOKEN, makeArithmetic<DivExpression> } });
}

ASTNodeRef LangParser::parseUnaryExpression(ParseInfo& info)
{
	if(isTokenCurrent(info, MINUS_TOKEN) || isTokenCurrent(info, EXCLAMATION_MARK_TOKEN))
	{
		NestingGuard guard(info);
		const bool is_minus = isTokenCurrent(info, MINUS_TOKEN);
		const SrcLocation loc = currentTokenLocation(info);
		info.i++;
		// The operand is again a unary expression, so signs can be stacked, and it takes in
		// postfix parts: -a[0] negates the element, while -a * b is (-a) * b.
		ASTNodeRef operand = parseUnaryExpression(info);
		ASTNodeRef node = is_minus ? ASTNodeRef(new UnaryMinusExpression(loc, operand)) : ASTNodeRef(new LogicalNegationExpr(loc, operand));
		return noteNode(info, node, { operand.getPointer() });
	}
	return parseHighPrecedenceExpression(info);
}

ASTNodeRef LangParser::parseHighPrecedenceExpression(ParseInfo& info)
{
	// Postfix parts apply in the order written, each wrapping the expression so far: f(x)[0].y is
	// a field of an element of the result of f(x).
	ASTNodeRef e = parseBasicExpression(info);
	while(true)
	{
		if(isTokenCurrent(info, OPEN_PARENTHESIS_TOKEN))
		{
			const unsigned int paren = info.i;
			info.i++;
			if(info.i >= info.tokens.size())
				throw LangParserExcep("Expected ')'", tokenPosition(info, paren));

			// The call is located at the token before the parenthesis, which exists because e has
			// been read: f in f(x).
			Reference<FunctionExpression> call = new FunctionExpression(tokenLocation(info, paren - 1));
			call->get_func_expr = e;
			if(!isTokenCurrent(info, CLOSE_PARENTHESIS_TOKEN))
			{
				call->argument_expressions.push_back(parseLet(info));
				// After a comma an argument must follow, so f(a,) fails. The end of the input
				// leaves the loop and is reported by parseToken below.
				while(info.i < info.tokens.size() && !isTokenCurrent(info, CLOSE_PARENTHESIS_TOKEN))
				{
					parseToken(info, COMMA_TOKEN);
					call->argument_expressions.push_back(parseLet(info));
				}
			}
			parseToken(info, CLOSE_PARENTHESIS_TOKEN);
			e = noteNodeWithChildren(info, call, call->argument_expressions, e.getPointer());
		}
		else if(isTokenCurrent(info, OPEN_SQUARE_BRACKET_TOKEN))
		{
			const unsigned int bracket = info.i;
			info.i++;
			ASTNodeRef index = parseLet(info);
			if(info.i >= info.tokens.size())
				throw LangParserExcep("End of buffer while parsing array subscript expression.", errorPosition(info));
			const TokenBase& t = *info.tokens[info.i];
			// a[i] is the call elem(a, i). A suffix on the closing bracket or a comma after the
			// first expression means a separate bracket literal, as in if c [1, 2]v else d, where
			// then is left out.
			if(t.type == CLOSE_SQUARE_BRACKET_TOKEN && static_cast<const CLOSE_SQUARE_BRACKET_Token&>(t).suffix.empty())
			{
				info.i++;
				e = noteNode(info, new FunctionExpression(tokenLocation(info, bracket), "elem", e, index), { e.getPointer(), index.getPointer() });
			}
			else if(t.type == CLOSE_SQUARE_BRACKET_TOKEN || t.type == COMMA_TOKEN)
			{
				// Not a subscript: leave the bracket to the caller, which may read it as a
				// bracket literal starting with the expression just read.
				info.reparse_node = index;
				// With '[' as token 7, the expression at token 8 and a comma at 9, the index is 8,
				// the end 9 and the cursor returns to 7. parseSquareBracketLiteral then skips '['
				// and its first parseLet receives the saved node.
				info.reparse_index = bracket + 1;
				info.reparse_end = info.i;
				info.i = bracket;
				return e;
			}
			else
				throw LangParserExcep("Expected ']' or ','.", errorPosition(info));
		}
		else if(isTokenCurrent(info, DOT_TOKEN))
		{
			const SrcLocation loc = currentTokenLocation(info);
			info.i++;
			const std::string field = parseIdentifier(info, "field name");
			e = noteNode(info, new FunctionExpression(loc, field, e), { e.getPointer() });
		}
		else
			return e;
	}
}

ASTNodeRef LangParser::parseBasicExpression(ParseInfo& info)
{
	if(info.i >= info.tokens.size())
		throw LangParserExcep("End of buffer while parsing basic expression.", errorPosition(info));

	const int type = info.tokens[info.i]->type;
	if(type == OPEN_PARENTHESIS_TOKEN)
		return parseParenthesesExpression(info);
	// Depends on the literal token types being consecutive from float to char; parseLiteral treats
	// what it does not name as a char literal.
	if(type >= FLOAT_LITERAL_TOKEN && type <= CHAR_LITERAL_TOKEN)
		return parseLiteral(info);
	if(type == IDENTIFIER_TOKEN)
		return isIdentifier(info, "if") ? parseIfExpression(info) : parseVariableExpression(info);
	if(type == OPEN_SQUARE_BRACKET_TOKEN)
		return parseSquareBracketLiteral(info);
	if(type == BACK_SLASH_TOKEN)
		return parseAnonFunction(info);
	throw LangParserExcep("Expected literal or identifier in expression.", errorPosition(info));
}

ASTNodeRef LangParser::parseVariableExpression(ParseInfo& info)
{
	const SrcLocation loc = currentTokenLocation(info);
	const std::string name = parseIdentifier(info, "variable name");
	// These words are refused after being consumed, hence prevTokenLoc. if does not get here, as
	// parseBasicExpression handles it first.
	if(name == "let" || name == "def" || name == "in" || name == "fn")
		throw LangParserExcep("Cannot call a variable '" + name + "' - is a keyword.  ", prevTokenLoc(info));
	return noteNode(info, new Variable(name, loc), {});
}

ASTNodeRef LangParser::parseIfExpression(ParseInfo& info)
{
	const SrcLocation loc = currentTokenLocation(info);
	parseExpectedIdentifier(info, "if");
	if(info.i >= info.tokens.size())
		throw LangParserExcep("End of buffer while parsing if expression.", errorPosition(info));

	ASTNodeRef cond;
	// A '(' after if may open the call form if(c, a, b) or belong to the condition, as in if (a +
	// b) * c < d then x else y. The token after the first inner expression decides: a comma means
	// the call form.
	if(isTokenCurrent(info, OPEN_PARENTHESIS_TOKEN))
	{
		const unsigned int paren = info.i;
		info.i++;
		cond = parseLet(info);
		if(info.i >= info.tokens.size())
			throw LangParserExcep("End of buffer while parsing if expression.", errorPosition(info));
		if(isTokenCurrent(info, COMMA_TOKEN))
		{
			// if(c, a, b)
			info.i++;
			ASTNodeRef a = parseLet(info);
			parseToken(info, COMMA_TOKEN);
			ASTNodeRef b = parseLet(info);
			parseToken(info, CLOSE_PARENTHESIS_TOKEN);
			return noteNode(info, new IfExpression(loc, cond, a, b), { cond.getPointer(), a.getPointer(), b.getPointer() });
		}
		// A parenthesised start of the condition: read the whole condition again from the
		// parenthesis, reusing the inner expression already read.
		info.reparse_node = cond;
		// The saved node belongs to the token after the parenthesis. parseLet at the parenthesis
		// itself does not match it and reads normally until parseParenthesesExpression asks for
		// the inside.
		info.reparse_index = paren + 1;
		info.reparse_end = info.i;
		info.i = paren;
		cond = parseLet(info);
	}
	else
		cond = parseLet(info);

	// then is optional. Without it a branch that starts with '(' is read as the arguments of a
	// call on the condition: if c (a) else b takes c(a) as the condition.
	if(isIdentifier(info, "then"))
		info.i++;
	ASTNodeRef a = parseLet(info);
	parseExpectedIdentifier(info, "else");
	ASTNodeRef b = parseLet(info);
	return noteNode(info, new IfExpression(loc, cond, a, b), { cond.getPointer(), a.getPointer(), b.getPointer() });
}

//------------------------------------------------------------------------------------
// Literals
//------------------------------------------------------------------------------------

ASTNodeRef LangParser::parseLiteral(ParseInfo& info)
{
	const TokenBase& t = *info.tokens[info.i];
	const SrcLocation loc = currentTokenLocation(info);
	ASTNodeRef node;
	switch(t.type)
	{
	case FLOAT_LITERAL_TOKEN:
	{
		const FloatLiteralToken& f = static_cast<const FloatLiteralToken&>(t);
		// An unsuffixed literal follows the parser's default. The range is tested before the cast,
		// because 1e39 lies beyond float's maximum of about 3.4e38 and such a conversion is
		// undefined in C++.
		if(f.suffix == 'f' || !floating_point_literals_default_to_double)
		{
			// The lexer checks suffixed literals; an unsuffixed one becomes a float only here.
			if(FloatLiteralToken::overflowsFloat(f.value))
				throw LangParserExcep("Real literal is too large for type float.", errorPosition(info));
			node = new FloatLiteral((float)f.value, loc);
		}
		else
			node = new DoubleLiteral(f.value, loc);
		break;
	}
	case INT_LITERAL_TOKEN:
	{
		const IntLiteralToken& n = static_cast<const IntLiteralToken&>(t);
		node = new IntLiteral(n.value, n.num_bits, n.is_signed, loc);
		break;
	}
	case BOOL_LITERAL_TOKEN:
		node = new BoolLiteral(static_cast<const BoolLiteralToken&>(t).value, loc);
		break;
	case STRING_LITERAL_TOKEN:
		node = new StringLiteral(static_cast<const StringLiteralToken&>(t).value, loc);
		break;
	default:
		node = new CharLiteral(static_cast<const CharLiteralToken&>(t).value, loc);
		break;
	}
	info.i++;
	return noteNode(info, node, {});
}

ASTNodeRef LangParser::parseParenthesesExpression(ParseInfo& info)
{
	const SrcLocation loc = currentTokenLocation(info);
	info.i++;
	if(isTokenCurrent(info, CLOSE_PARENTHESIS_TOKEN))
		throw LangParserExcep("Empty tuples not allowed.", errorPosition(info));

	ASTNodeRef first = parseLet(info);
	// (a) returns a itself without a node for the parentheses, and (a, b) becomes a tuple. A comma
	// needs another expression after it, so a tuple of one element is written [a]t.
	if(!isTokenCurrent(info, COMMA_TOKEN))
	{
		parseToken(info, CLOSE_PARENTHESIS_TOKEN);
		return first;
	}

	info.i++;
	std::vector<ASTNodeRef> elems(1, first);
	while(true)
	{
		elems.push_back(parseLet(info));
		if(isTokenCurrent(info, CLOSE_PARENTHESIS_TOKEN))
		{
			info.i++;
			return noteNodeWithChildren(info, new TupleLiteral(elems, loc), elems);
		}
		if(isTokenCurrent(info, COMMA_TOKEN))
			info.i++;
		else
			throw LangParserExcep("Unexpected token while parsing tuple.", errorPosition(info));
	}
}

// Reads the decimal repeat count after the suffix letters; false when it does not fit.
static bool parseSuffixCount(const std::string& suffix, size_t start, int& count_out)
{
	// For v16 start is 1 and the digits 16 are read; for va8 it is 2. count_out is left alone on
	// failure.
	Parser p(suffix.data() + start, suffix.size() - start);
	int32_t n;
	if(!p.parseInt(n))
		return false;
	count_out = n;
	return true;
}

ASTNodeRef LangParser::parseSquareBracketLiteral(ParseInfo& info)
{
	const SrcLocation loc = currentTokenLocation(info);
	parseToken(info, OPEN_SQUARE_BRACKET_TOKEN);

	std::vector<ASTNodeRef> elems;
	// No elements and a trailing comma are both accepted, since the closing bracket is looked for
	// before each element.
	while(!isTokenCurrent(info, CLOSE_SQUARE_BRACKET_TOKEN))
	{
		elems.push_back(parseLet(info));
		if(!isTokenCurrent(info, CLOSE_SQUARE_BRACKET_TOKEN))
			parseToken(info, COMMA_TOKEN);
	}

	// The loop ends only on a closing bracket, as parseLet throws at the end of the input, so the
	// token exists and the cast fits its type.
	const std::string suffix = static_cast<const CLOSE_SQUARE_BRACKET_Token*>(info.tokens[info.i].getPointer())->suffix;
	info.i++;

	ASTNodeRef node;
	int count = 0;
	if(suffix.empty())
		throw LangParserExcep("Unknown square bracket literal suffix '" + suffix + "'.", errorPosition(info));
	else if(suffix[0] == 'a')
	{
		// [1, 2]a has no count, while [0]a16 passes 16 along with its single element.
		const bool has_int_suffix = suffix.size() > 1;
		if(has_int_suffix && !parseSuffixCount(suffix, 1, count))
			throw LangParserExcep("Invalid array literal suffix '" + suffix + "'.", errorPosition(info));
		node = new ArrayLiteral(elems, loc, has_int_suffix, count);
	}
	else if(suffix[0] == 't')
		node = new TupleLiteral(elems, loc);
	else if(suffix.size() >= 2 && suffix[0] == 'v' && suffix[1] == 'a')
	{
		// va is tested before the last branch, which would otherwise take it for a vector suffix
		// with the count starting at 'a'.
		const bool has_int_suffix = suffix.size() > 2;
		if(has_int_suffix && !parseSuffixCount(suffix, 2, count))
			throw LangParserExcep("Invalid varray literal suffix '" + suffix + "'.", errorPosition(info));
		node = new VArrayLiteral(elems, loc, has_int_suffix, count);
	}
	else
	{
		// [1.0, 2.0]v has no count and [0.0]v4 passes the count 4.
		const bool has_int_suffix = suffix.size() > 1;
		if(has_int_suffix && !parseSuffixCount(suffix, 1, count))
			throw LangParserExcep("Invalid vector literal suffix '" + suffix + "'.", errorPosition(info));
		node = new VectorLiteral(elems, loc, has_int_suffix, count);
	}
	return noteNodeWithChildren(info, node, elems);
}

} // namespace Sorvel
