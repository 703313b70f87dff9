/*
 * Declares the leaf nodes that hold a constant written in a program: float, double, integer,
 * boolean, string and character. Each constructor hands its own node type tag and the source
 * location to ASTNode and stores the value. The virtual methods then work from that stored value,
 * answering for evaluation, type, cost bounds, copying and printed forms. The classes share one
 * interface and differ in what they keep: the integer adds a width and signedness, the string adds
 * an allocation flag, and the others hold a value alone.
 */
#pragma once

#include "sorvel/ASTNode.h"
#include <cstdint>
#include <string>

namespace Sorvel
{

// Scalar literals: leaves, always constant, foldable from construction.

class FloatLiteral : public ASTNode
{
public:
	virtual uint64_t getTimeBound(GetTimeBoundParams& params) override;
	virtual GetSpaceBoundResults getSpaceBound(GetSpaceBoundParams& params) override;
	virtual uint64_t getSubtreeCodeComplexity() const override;
	// foldable is inherited, so it is set in the body: a constructor's initialiser list can name
	// only direct bases and the class's own members.
	FloatLiteral(float v, const SrcLocation& loc) : ASTNode(FloatLiteralType, loc), value(v) { foldable = true; }
	virtual ValueRef exec(InterpreterState& state) override;
	virtual TypeRef type() const override;
	virtual ASTNodeRef clone(CloneMap& clone_map) override;
	virtual void print(int depth, std::ostream& s) const override;
	virtual std::string toSourceString(int depth) const override;
	virtual std::string emitOpenCLC(EmitOpenCLCodeParams& params) const override;
	// The answer needs no look at other nodes, because a literal has no operands that could vary.
	virtual bool isConstant() const override { return true; }
	float value;
};

class DoubleLiteral : public ASTNode
{
public:
	virtual uint64_t getTimeBound(GetTimeBoundParams& params) override;
	virtual GetSpaceBoundResults getSpaceBound(GetSpaceBoundParams& params) override;
	virtual uint64_t getSubtreeCodeComplexity() const override;
	// Takes a double, so the constant keeps double precision; going through FloatLiteral would
	// round a value such as 0.1 to single precision first.
	DoubleLiteral(double v, const SrcLocation& loc) : ASTNode(DoubleLiteralType, loc), value(v) { foldable = true; }
	virtual ValueRef exec(InterpreterState& state) override;
	virtual TypeRef type() const override;
	virtual ASTNodeRef clone(CloneMap& clone_map) override;
	virtual void print(int depth, std::ostream& s) const override;
	virtual std::string toSourceString(int depth) const override;
	virtual std::string emitOpenCLC(EmitOpenCLCodeParams& params) const override;
	virtual bool isConstant() const override { return true; }
	double value;
};

// The value is kept in 64 bits whatever num_bits says; an unsigned value is the same bit
// pattern read as signed.
class IntLiteral : public ASTNode
{
public:
	virtual uint64_t getTimeBound(GetTimeBoundParams& params) override;
	virtual GetSpaceBoundResults getSpaceBound(GetSpaceBoundParams& params) override;
	virtual uint64_t getSubtreeCodeComplexity() const override;
	// v is stored unchanged, and num_bits and is_signed are recorded beside it, so the three must
	// be given as a consistent set. An unsigned 64-bit 18446744073709551615 is passed as v = -1
	// with is_signed false.
	IntLiteral(int64_t v, int num_bits_, bool is_signed_, const SrcLocation& loc)
	:	ASTNode(IntLiteralType, loc), value(v), num_bits(num_bits_), is_signed(is_signed_) { foldable = true; }
	virtual ValueRef exec(InterpreterState& state) override;
	virtual TypeRef type() const override;
	virtual ASTNodeRef clone(CloneMap& clone_map) override;
	virtual void print(int depth, std::ostream& s) const override;
	virtual std::string toSourceString(int depth) const override;
	virtual std::string emitOpenCLC(EmitOpenCLCodeParams& params) const override;
	virtual bool isConstant() const override { return true; }
	// Has to be read together with is_signed. Compared as it stands, an unsigned value of 2^63 or
	// more looks negative and sorts below zero.
	int64_t value;
	int num_bits;
	bool is_signed;
};

class BoolLiteral : public ASTNode
{
public:
	virtual uint64_t getTimeBound(GetTimeBoundParams& params) override;
	virtual GetSpaceBoundResults getSpaceBound(GetSpaceBoundParams& params) override;
	virtual uint64_t getSubtreeCodeComplexity() const override;
	BoolLiteral(bool v, const SrcLocation& loc) : ASTNode(BoolLiteralType, loc), value(v) { foldable = true; }
	virtual ValueRef exec(InterpreterState& state) override;
	virtual TypeRef type() const override;
	virtual ASTNodeRef clone(CloneMap& clone_map) override;
	virtual void print(int depth, std::ostream& s) const override;
	virtual std::string toSourceString(int depth) const override;
	virtual std::string emitOpenCLC(EmitOpenCLCodeParams& params) const override;
	virtual bool isConstant() const override { return true; }
	bool value;
};

class StringLiteral : public ASTNode
{
public:
	virtual uint64_t getTimeBound(GetTimeBoundParams& params) override;
	virtual GetSpaceBoundResults getSpaceBound(GetSpaceBoundParams& params) override;
	virtual uint64_t getSubtreeCodeComplexity() const override;
	// The text is copied into the node, so the caller's string may go away afterwards.
	// heap_allocated starts out false for a new node.
	StringLiteral(const std::string& v, const SrcLocation& loc) : ASTNode(StringLiteralType, loc), value(v), heap_allocated(false) { foldable = true; }
	virtual ValueRef exec(InterpreterState& state) override;
	virtual TypeRef type() const override;
	virtual ASTNodeRef clone(CloneMap& clone_map) override;
	virtual void print(int depth, std::ostream& s) const override;
	virtual std::string toSourceString(int depth) const override;
	virtual std::string emitOpenCLC(EmitOpenCLCodeParams& params) const override;
	virtual bool isConstant() const override { return true; }
	// Carries its own length, so size() counts bytes and a zero byte inside the text does not end
	// it.
	std::string value;
	bool heap_allocated;
};

// value holds the UTF-8 bytes of one character.
class CharLiteral : public ASTNode
{
public:
	virtual uint64_t getTimeBound(GetTimeBoundParams& params) override;
	virtual GetSpaceBoundResults getSpaceBound(GetSpaceBoundParams& params) override;
	virtual uint64_t getSubtreeCodeComplexity() const override;
	// Takes a string because one character can need up to four bytes in UTF-8. The constructor
	// does not count characters; passing exactly one is up to the caller.
	CharLiteral(const std::string& v, const SrcLocation& loc) : ASTNode(CharLiteralType, loc), value(v) { foldable = true; }
	virtual ValueRef exec(InterpreterState& state) override;
	virtual TypeRef type() const override;
	virtual ASTNodeRef clone(CloneMap& clone_map) override;
	virtual void print(int depth, std::ostream& s) const override;
	virtual std::string toSourceString(int depth) const override;
	virtual std::string emitOpenCLC(EmitOpenCLCodeParams& params) const override;
	virtual bool isConstant() const override { return true; }
	// size() is the number of bytes, not 1 for every character: 1 for the letter A, 3 for the euro
	// sign.
	std::string value;
};

} // namespace Sorvel
