#pragma once

#include "sorvel/ASTNode.h"
#include <vector>

namespace Sorvel
{

class FunctionDefinition;

// Shared skeleton of the bracket literals: the element list, the repeat count, child
// replacement, constness, the debug dump and the source text.
class AggregateLiteral : public ASTNode
{
public:
	virtual uint64_t getTimeBound(GetTimeBoundParams& params) override;
	virtual GetSpaceBoundResults getSpaceBound(GetSpaceBoundParams& params) override;
	virtual uint64_t getSubtreeCodeComplexity() const override;
	AggregateLiteral(int node_type_id_, const std::vector<ASTNodeRef>& elements_, const SrcLocation& loc, bool has_int_suffix_, int int_suffix_)
	:	ASTNode(node_type_id_, loc), elements(elements_), has_int_suffix(has_int_suffix_), int_suffix(int_suffix_) {}

	virtual void updateChild(const ASTNode* old_child, const ASTNodeRef& new_child) override;
	virtual ValueRef exec(InterpreterState& state) override;
	virtual void traverse(TraversalContext& context, std::vector<ASTNode*>& stack) override;
	virtual void print(int depth, std::ostream& s) const override;
	virtual std::string toSourceString(int depth) const override;
	virtual bool isConstant() const override;

	// int_suffix with a repeat count, else the number of elements.
	uint64_t numElements() const { return has_int_suffix ? (uint64_t)int_suffix : elements.size(); }

	std::vector<ASTNodeRef> elements;
	bool has_int_suffix;
	int int_suffix;

protected:
	// Pass 1 work done before the elements are traversed; pass 2 check.
	virtual void coerceElements(TraversalContext& context) {}
	virtual void checkTypes() const {}
	void checkElementsHaveFirstType(const std::string& kind_name) const;

	// Throws the positioned construction errors, naming the class as kind_name.
	void checkConstruction(const std::string& kind_name) const;
	void cloneElements(CloneMap& clone_map, std::vector<ASTNodeRef>& out) const;
	// A copy of class Literal with the elements cloned, recorded in the clone map;
	// suffix_args follow the elements and the location in Literal's constructor.
	template <class Literal, class... SuffixArgs>
	ASTNodeRef cloneAs(CloneMap& clone_map, SuffixArgs... suffix_args) const
	{
		std::vector<ASTNodeRef> elems;
		cloneElements(clone_map, elems);
		ASTNodeRef copy = new Literal(elems, location, suffix_args...);
		addToCloneMap(clone_map, this, copy);
		return copy;
	}
	virtual const char* printName() const = 0;
	virtual const char* closingText() const = 0;
};

class ArrayLiteral : public AggregateLiteral
{
public:
	// The file-scope __constant array definition under the given name.
	std::string openCLCDefinition(const EmitOpenCLCodeParams& params, const std::string& name) const;
	ArrayLiteral(const std::vector<ASTNodeRef>& elements_, const SrcLocation& loc, bool has_int_suffix_, int int_suffix_);
	virtual TypeRef type() const override;
	virtual ASTNodeRef clone(CloneMap& clone_map) override;
	virtual std::string emitOpenCLC(EmitOpenCLCodeParams& params) const override;
protected:
	virtual void checkTypes() const override;
	virtual const char* printName() const override { return "Array literal"; }
	virtual const char* closingText() const override { return "]a"; }
};

class VArrayLiteral : public AggregateLiteral
{
public:
	VArrayLiteral(const std::vector<ASTNodeRef>& elements_, const SrcLocation& loc, bool has_int_suffix_, int int_suffix_);
	virtual TypeRef type() const override;
	virtual ASTNodeRef clone(CloneMap& clone_map) override;
	virtual std::string emitOpenCLC(EmitOpenCLCodeParams& params) const override;

	Reference<FunctionDefinition> makevarray_func; // set by binding for long repeated literals
	bool heap_allocated;
protected:
	virtual void checkTypes() const override;
	virtual const char* printName() const override { return "VArray literal"; }
	virtual const char* closingText() const override { return "]va"; }
};

class VectorLiteral : public AggregateLiteral
{
public:
	VectorLiteral(const std::vector<ASTNodeRef>& elements_, const SrcLocation& loc, bool has_int_suffix_, int int_suffix_);
	virtual TypeRef type() const override;
	virtual ASTNodeRef clone(CloneMap& clone_map) override;
	virtual std::string emitOpenCLC(EmitOpenCLCodeParams& params) const override;
protected:
	virtual void coerceElements(TraversalContext& context) override;
	virtual void checkTypes() const override;
	virtual const char* printName() const override { return "Vector literal"; }
	virtual const char* closingText() const override { return "]v"; }
};

class TupleLiteral : public AggregateLiteral
{
public:
	TupleLiteral(const std::vector<ASTNodeRef>& elements_, const SrcLocation& loc);
	virtual TypeRef type() const override;
	virtual ASTNodeRef clone(CloneMap& clone_map) override;
	virtual std::string emitOpenCLC(EmitOpenCLCodeParams& params) const override;
protected:
	virtual const char* printName() const override { return "Tuple literal"; }
	virtual const char* closingText() const override { return "]t"; }
};

} // namespace Sorvel
