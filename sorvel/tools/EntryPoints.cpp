#include "EntryPoints.h"

#include "sorvel/ASTNode.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/LangParser.h"
#include "sorvel/Lexer.h"
#include <map>

namespace SorvelTools
{

using namespace Sorvel;

static std::string withoutSpaces(const std::string& s)
{
	std::string r;
	for(char c : s)
		if(c != ' ')
			r += c;
	return r;
}

static bool matches(const std::string& pattern, const FunctionSignature& sig)
{
	if(pattern == "*")
		return true;
	if(pattern.find('(') == std::string::npos)
		return pattern == sig.name;
	return withoutSpaces(pattern) == withoutSpaces(sig.toString());
}

std::vector<FunctionSignature> findEntryPoints(const std::vector<SourceBufferRef>& buffers, bool floating_point_literals_default_to_double,
	bool real_is_double, const std::vector<std::string>& patterns, std::vector<std::string>& unmatched)
{
	LangParser parser(floating_point_literals_default_to_double, real_is_double);
	std::map<std::string, StructureTypeRef> named_structures;
	std::vector<StructureTypeRef> structures;
	int order_num = 0;

	std::vector<FunctionSignature> sigs;
	std::vector<bool> used(patterns.size(), false);
	for(const SourceBufferRef& buffer : buffers)
	{
		std::vector<TokenBaseRef> tokens;
		Lexer::tokenise(buffer, tokens);
		BufferRootRef root = parser.parseSourceBuffer(tokens, buffer, true, named_structures, structures, order_num);
		for(const ASTNodeRef& item : root->top_level_defs)
		{
			if(item->node_type_id != ASTNode::FunctionDefinitionType)
				continue;
			const FunctionDefinition& def = *item.downcastToPtr<FunctionDefinition>();
			if(def.isGenericFunction() || def.body.isNull())
				continue;
			for(size_t i = 0; i < patterns.size(); ++i)
				if(matches(patterns[i], def.sig))
				{
					sigs.push_back(def.sig);
					used[i] = true;
					break;
				}
		}
	}
	for(size_t i = 0; i < patterns.size(); ++i)
		if(!used[i])
			unmatched.push_back(patterns[i]);
	return sigs;
}

} // namespace SorvelTools
