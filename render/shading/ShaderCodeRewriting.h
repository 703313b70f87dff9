#pragma once

#include "sorvel/TraversalContext.h"
#include "sorvel/Type.h"

#include <map>
#include <set>
#include <string>
#include <vector>

class MaterialShaderTypes;

// Source-to-source forms of VSL code. On the CPU every shader function takes the renderer's
// opaque environment as its last argument ("env"), which users do not write; on the GPU the
// environment is replaced by the hit record, the material data buffer, the parameter's offset
// in it and the two directions, and per-material names are made unique in one program.
//
// The string operations parse the text (buffer "source"), visit every top-level definition
// and print the result: the structure definitions first, then the definitions. Layout and
// comments do not survive. Lexer and parser errors become Veltra::Exception with the position.

// True for a buffer of the VSL standard library ("VSL_stdlib.txt", "VSL_stdlib_extra.txt").
bool isVSLStdLibBufferName(const std::string& name);

// True when a call of this name passes the environment (CPU) or the GPU arguments: not empty,
// not an element access ('e' and a digit), not a built-in name.
bool callTakesExtraArgs(const std::string& func_name);


// CPU form: appends "env" (opaque) to user functions and passes it on in their calls.
class AddEnvArgASTNodeVisitor : public Sorvel::ASTNodeVisitor
{
public:
	void visit(Sorvel::ASTNode& node, Sorvel::TraversalContext& context) override;
};

// Installed in a virtual machine's rewriters by the callers that compile CPU shader code.
// A buffer whose author already wrote the environment everywhere is left as it is.
class AddEnvArgFunctionRewriter : public Sorvel::FunctionRewriter
{
public:
	void rewrite(std::vector<Reference<Sorvel::FunctionDefinition> >& func_defs, const Sorvel::SourceBufferRef& buffer) override;
};


// GPU form of a shader parameter's code: every definition named name + "_" + suffix, with
// the five GPU arguments instead of the environment.
class CombineShaderCodeASTNodeVisitor : public Sorvel::ASTNodeVisitor
{
public:
	CombineShaderCodeASTNodeVisitor(const MaterialShaderTypes& types, const std::string& suffix);
	void visit(Sorvel::ASTNode& node, Sorvel::TraversalContext& context) override;

	Sorvel::TypeRef vec4_type;
	Sorvel::TypeRef full_hit_info_type;
	Sorvel::TypeRef basic_material_data_type;
	Sorvel::TypeRef int_type;
	std::string suffix;
	std::set<std::string> function_names; // the buffer's own functions, before suffixing
};

std::string combineVSLShaderCode(const MaterialShaderTypes& types, const std::string& code, const std::string& suffix);


// GPU form of the standard library: each opaque parameter becomes the hit record and is
// followed by the material data, its index and the two directions.
class RewriteVSLStdLibASTNodeVisitor : public Sorvel::ASTNodeVisitor
{
public:
	explicit RewriteVSLStdLibASTNodeVisitor(const MaterialShaderTypes& types);
	void visit(Sorvel::ASTNode& node, Sorvel::TraversalContext& context) override;

	Sorvel::TypeRef vec4_type;
	Sorvel::TypeRef full_hit_info_type;
	Sorvel::TypeRef basic_material_data_type;
	Sorvel::TypeRef int_type;
};

std::string rewriteVSLStdLibForOpenCL(const MaterialShaderTypes& types, const std::string& source);


// Gives the listed symbols of a material's stock code (already in hashed form, NameMangling::mangledFunctionName) their
// per-material names: hash(N) -> hash(N + "_" + suffix).
class RenamerASTNodeVisitor : public Sorvel::ASTNodeVisitor
{
public:
	explicit RenamerASTNodeVisitor(const std::string& suffix_) : suffix(suffix_) {}
	void visit(Sorvel::ASTNode& node, Sorvel::TraversalContext& context) override;

	std::string suffix;
	std::map<std::string, std::string> renames; // hashed identifier -> plain name
};

// names: plain names, ended by a null entry.
std::string renameVSLSymbols(const std::string& source, const char* const* names, const std::string& suffix);

// renameVSLSymbols for a material's stored code, whose own helper functions are per material as
// well: each function the source defines that is not listed, H, becomes hash(H + "_" + suffix),
// so that two materials of one model (the two sides of a blend, say) share a program.
std::string renameStoredMaterialCode(const std::string& source, const char* const* names, const std::string& suffix);
