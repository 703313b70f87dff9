#pragma once

#include "sorvel/ASTNode.h"
#include "sorvel/SrcLocation.h"
#include "sorvel/Token.h"
#include "sorvel/Type.h"
#include <map>
#include <initializer_list>
#include <string>
#include <vector>

namespace Sorvel
{

class FunctionDefinition;
class FunctionArg;
class LetASTNode;
class IntLiteral;

// The state of one parseSourceBuffer call.
class ParseInfo
{
public:
	ParseInfo(const std::vector<TokenBaseRef>& tokens_, const SourceBuffer* buffer_, std::map<std::string, StructureTypeRef>& structure_types_)
	:	tokens(tokens_), buffer(buffer_), i(0), structure_types(structure_types_), order_num(0), check_structures_exist(false),
		nesting_depth(0), reparse_index(0), reparse_end(0)
	{}

	const std::vector<TokenBaseRef>& tokens;
	const SourceBuffer* buffer; // not counted; the caller keeps it alive
	unsigned int i; // current token
	std::map<std::string, StructureTypeRef>& structure_types;
	int order_num;
	bool check_structures_exist;
	std::vector<std::string> generic_type_param_names;

	int nesting_depth; // recursion depth, bounded so that nested input cannot exhaust the stack
	// An expression already parsed from token reparse_index up to reparse_end, handed back
	// when the grammar backs up and reads it again, so that nested backing up stays linear.
	ASTNodeRef reparse_node;
	unsigned int reparse_index;
	unsigned int reparse_end;
	std::map<const ASTNode*, int> node_depths; // height of each subtree built so far
};

// Recursive-descent parser turning the tokens of one buffer into a BufferRoot of function
// definitions, structure definitions and named constants.
class LangParser
{
public:
	LangParser(bool floating_point_literals_default_to_double, bool real_is_double);

	// structure_types is read and extended; structures defined in the buffer are appended to
	// new_structure_types; order_num numbers the top-level definitions and is written back.
	// Throws LangParserExcep, or ExceptionWithPosition from the bracket-literal checks.
	BufferRootRef parseSourceBuffer(const std::vector<TokenBaseRef>& tokens, const SourceBufferRef& buffer, bool check_structures_exist,
		std::map<std::string, StructureTypeRef>& structure_types, std::vector<StructureTypeRef>& new_structure_types, int& order_num);

	// Deepest nesting of expressions and types accepted, and deepest operator chain.
	static const int MAX_NESTING_DEPTH = 256;
	static const int MAX_TREE_DEPTH = 1024;

	// Token helpers shared by all grammar levels.
	static bool isTokenCurrent(const ParseInfo& info, int token_type);
	static void parseToken(ParseInfo& info, int token_type);
	static const std::string parseIdentifier(ParseInfo& info, const std::string& what);
	static void parseExpectedIdentifier(ParseInfo& info, const std::string& text);
	static BufferPosition errorPosition(const ParseInfo& info);
	static BufferPosition prevTokenLoc(const ParseInfo& info);
	static const std::string tokenDescription(const TokenBase& token);

	// Grammar operations.
	Reference<FunctionDefinition> parseFunctionDefinitionGivenName(ParseInfo& info, const std::string& name, bool is_anon_func);
	void parseParameterList(ParseInfo& info, std::vector<FunctionArg>& args);
	Reference<FunctionDefinition> parseAnonFunction(ParseInfo& info);
	ASTNodeRef parseNamedConstant(ParseInfo& info);
	StructureTypeRef parseStructureDefinition(ParseInfo& info);

	TypeRef parseType(ParseInfo& info);
	TypeRef parseSingleType(ParseInfo& info);
	TypeRef parseFunctionType(ParseInfo& info);
	TypeRef parseVectorType(ParseInfo& info);
	TypeRef parseTupleType(ParseInfo& info);
	static Reference<IntLiteral> parseIntLiteral(ParseInfo& info);

	ASTNodeRef parseLet(ParseInfo& info);
	Reference<LetASTNode> parseLetClause(ParseInfo& info);
	ASTNodeRef parseTernaryConditionalExpression(ParseInfo& info);
	ASTNodeRef parseBinaryLogicalExpression(ParseInfo& info);
	ASTNodeRef parseBinaryBitwiseExpression(ParseInfo& info);
	ASTNodeRef parseComparisonExpression(ParseInfo& info);
	ASTNodeRef parseShiftExpression(ParseInfo& info);
	ASTNodeRef parseAddSubExpression(ParseInfo& info);
	ASTNodeRef parseMulDivExpression(ParseInfo& info);
	ASTNodeRef parseUnaryExpression(ParseInfo& info);
	ASTNodeRef parseHighPrecedenceExpression(ParseInfo& info);
	ASTNodeRef parseBasicExpression(ParseInfo& info);
	ASTNodeRef parseIfExpression(ParseInfo& info);
	ASTNodeRef parseVariableExpression(ParseInfo& info);

	ASTNodeRef parseLiteral(ParseInfo& info);
	ASTNodeRef parseParenthesesExpression(ParseInfo& info);
	ASTNodeRef parseSquareBracketLiteral(ParseInfo& info);

	std::vector<int> comparison_tokens;
	bool floating_point_literals_default_to_double;
	bool real_is_double;
};

} // namespace Sorvel
