/*
 * Tests the syntax tree, error positions and the loading of source text. Trees are put together by
 * hand, with no parser or binding pass, so a plain variable is unbound and has no type; results
 * are compared mainly as exact text from toSourceString, print and the types' toString. Nodes made
 * with new belong to the counted references that take them, so the tests delete no node
 * themselves. The long-line test runs the lexer, and the last test works on disk.
 */
#include "sorvel/ASTNode.h"

#include "sorvel/AggregateLiterals.h"
#include "sorvel/BaseException.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/FunctionExpression.h"
#include "sorvel/IfExpression.h"
#include "sorvel/LetNodes.h"
#include "sorvel/Lexer.h"
#include "sorvel/LiteralNodes.h"
#include "sorvel/NamedConstant.h"
#include "sorvel/OperatorNodes.h"
#include "sorvel/Variable.h"
#include "core/FileUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <limits>
#include <sstream>

using namespace Sorvel;

namespace
{

SrcLocation noLoc() { return SrcLocation(0, 0, nullptr); }
ASTNodeRef var(const std::string& name) { return new Variable(name, noLoc()); }
ASTNodeRef intLit(int64_t v) { return new IntLiteral(v, 32, true, noLoc()); }

// Dumps contain node addresses, which differ from run to run; masking shows them as '@' so that
// whole dumps can be compared.
std::string printed(const ASTNode& node, int depth = 0)
{
	std::ostringstream s;
	node.print(depth, s);
	return TestUtils::maskAddresses(s.str());
}

} // namespace

TEST(ErrorContext, PointsAtTheColumnOfTheLine)
{
	SourceBufferRef buf = new SourceBuffer("buf", "def f\n  x + 1");
	EXPECT_EQ(errorContext(BufferPosition(buf, 8, 3)), "\nbuf, line 2:\n  x + 1\n  ^~~");
	EXPECT_EQ(errorContext(BufferPosition(buf, 0, 1)), "\nbuf, line 1:\ndef f\n^");
	EXPECT_EQ(errorContext(BufferPosition(buf, 0, 0)), "\nbuf, line 1:\ndef f\n^");
	// A position at the line feed indents by the whole line.
	EXPECT_EQ(errorContext(BufferPosition(buf, 5, 1)), "\nbuf, line 1:\ndef f\n     ^");
	// At the end of the text: just after the last line's last character.
	EXPECT_EQ(errorContext(BufferPosition(buf, 13, 1)), "\nbuf, line 2:\n  x + 1\n       ^");
	SourceBufferRef ends_with_lf = new SourceBuffer("lf", "a\n");
	EXPECT_EQ(errorContext(BufferPosition(ends_with_lf, 2, 1)), "\nlf, line 2:\n\n^");
	// Past the end of the text: line 1, column 0.
	EXPECT_EQ(errorContext(BufferPosition(buf, 100, 1)), "\nbuf, line 1:\n\n^");

	SourceBufferRef tabs = new SourceBuffer("t.svl", "a\n\t\tb c");
	// The caret's indent repeats the line's tabs, so it lines up at any tab width.
	EXPECT_EQ(errorContext(BufferPosition(tabs, 6, 1)), "\nt.svl, line 2:\n\t\tb c\n\t\t  ^");

	EXPECT_EQ(errorContext(BufferPosition()), "\nPosition unknown");
	EXPECT_EQ(errorContext(noLoc()), "Invalid Location");
	EXPECT_EQ(errorContext(SrcLocation(8, 3, buf.getPointer())), "\nbuf, line 2:\n  x + 1\n  ^~~");
	// The node overload goes through BufferPosition, so a null buffer gives "Position unknown"
	// here, while the same SrcLocation passed directly gives "Invalid Location".
	EXPECT_EQ(errorContext(*var("x")), "\nPosition unknown");
}

TEST(ErrorContext, LongAndBinaryLinesStayShortAndPrintable)
{
	// A one-line program of 5 MB with an error at its end: the message quotes about 100 bytes.
	std::string program = "def f() : 1";
	while(program.size() < ((size_t)5 << 20))
		program += " + 1";
	// Skips the three characters " + ", as the lexer must report the start of the literal. 1e39 is
	// above the largest float, about 3.4e38.
	const size_t error_pos = program.size() + 3;
	program += " + 1e39f";
	std::string message;
	try
	{
		std::vector<TokenBaseRef> tokens;
		Lexer::tokenise(new SourceBuffer("big.svl", program), tokens);
	}
	catch(LexerExcep& e)
	{
		EXPECT_EQ(e.location.pos, error_pos);
		message = e.messageWithPosition();
	}
	EXPECT_EQ(message.rfind("Real literal is too large for type float.\nbig.svl, line 1:\n...", 0), 0u) << message.substr(0, 200);
	EXPECT_LT(message.size(), 1024u);
	EXPECT_EQ(message.back(), '^');

	// The caret stands under the error, however the line was cut.
	const size_t caret_line = message.rfind('\n');
	const size_t shown_line = message.rfind('\n', caret_line - 1);
	// The last line is an indent and one caret, so the caret's column is its length minus 1: nine
	// blanks and a caret give column 9. The quoted line must hold the literal at that column.
	EXPECT_EQ(message.substr(shown_line + 1 + (message.size() - caret_line - 2), 5), "1e39f");

	// A NUL in the line is shown escaped.
	SourceBufferRef nul = new SourceBuffer("nul", std::string("x\0y + 1e39f", 11));
	// Escaping widens the NUL from one character to four, so the caret for offset 6 moves to
	// column 9.
	EXPECT_EQ(errorContext(BufferPosition(nul, 6, 5)), "\nnul, line 1:\nx\\x00y + 1e39f\n         ^~~~~");
}

TEST(ErrorContext, ExceptionsKeepTheirBuffer)
{
	// The buffer is owned only through the position, so the copy must keep it alive after the
	// first exception is deleted.
	ExceptionWithPosition* first = new ExceptionWithPosition("Bad.", BufferPosition(new SourceBuffer("b", "xyz"), 1, 1));
	ExceptionWithPosition copy(*first);
	delete first;
	EXPECT_EQ(copy.messageWithPosition(), "Bad.\nb, line 1:\nxyz\n ^");
	EXPECT_EQ(copy.what(), "Bad.");
	// The language's family derives from the project's root like every other family.
	const Veltra::Exception& as_root = copy;
	EXPECT_EQ(as_root.what(), "Bad.");

	LexerExcep no_buffer("Oops.", BufferPosition());
	const BaseException& as_base = no_buffer;
	// Called through the base, the message still includes the position, so a handler for
	// BaseException loses nothing.
	EXPECT_EQ(as_base.messageWithPosition(), "Oops.\nPosition unknown");
	EXPECT_EQ(BaseException("Plain.").messageWithPosition(), "Plain.");
}

namespace
{

// Reports its destruction through a flag owned by the test, which must outlive the node. The
// overrides exist because ASTNode leaves them pure virtual.
class CountedNode : public ASTNode
{
public:
	explicit CountedNode(bool* deleted_) : ASTNode(ASTNode::VariableASTNodeType, SrcLocation()), deleted(deleted_) {}
	~CountedNode() { *deleted = true; }
	virtual ValueRef exec(InterpreterState&) override { return ValueRef(); }
	virtual TypeRef type() const override { return TypeRef(); }
	virtual ASTNodeRef clone(CloneMap&) override { return ASTNodeRef(); }
	virtual void print(int, std::ostream&) const override {}
	virtual std::string toSourceString(int) const override { return ""; }
	virtual std::string emitOpenCLC(EmitOpenCLCodeParams&) const override { return ""; }
	virtual bool isConstant() const override { return false; }
	virtual uint64_t getSubtreeCodeComplexity() const override { return 1; }
	bool* deleted;
};

} // namespace

TEST(ASTNode, ReleasingTheLastReferenceDeletesTheNode)
{
	bool deleted = false;
	CountedNode* node = new CountedNode(&deleted);
	// A new node has no owner yet; the first reference makes the count 1, and dropping it deletes
	// the node. After that only the flag may be read.
	EXPECT_EQ(node->getRefCount(), 0);
	{
		ASTNodeRef ref(node);
		EXPECT_EQ(node->getRefCount(), 1);
	}
	EXPECT_TRUE(deleted);
}

TEST(ASTNode, CloneOfASharedChildRecordsTheFirstCopy)
{
	ASTNodeRef x = var("x");
	Reference<AdditionExpression> sum = new AdditionExpression(noLoc(), x, x);
	CloneMap clone_map;
	// Each operand is cloned without looking it up in the map, so the shared x becomes two nodes.
	// Both are recorded under the same key, and the left one, made first, stays.
	Reference<AdditionExpression> copy = sum->clone(clone_map).downcast<AdditionExpression>();
	EXPECT_EQ(clone_map.size(), 2u); // sum, and x once
	EXPECT_EQ(clone_map[x.getPointer()].getPointer(), copy->left.getPointer());
	EXPECT_NE(copy->left.getPointer(), copy->right.getPointer());
	EXPECT_EQ(clone_map[sum.getPointer()].getPointer(), copy.getPointer());
}

TEST(ASTNode, ClonesKeepTheirFields)
{
	// Literal copies are foldable; other copies start unfolded.
	Reference<StringLiteral> s = new StringLiteral("abc", SrcLocation(3, 5, nullptr));
	s->heap_allocated = true;
	// One map serves all clones below. Its keys are addresses, so the originals must stay alive: a
	// new node at a freed address would meet an old entry.
	CloneMap m;
	Reference<StringLiteral> s2 = s->clone(m).downcast<StringLiteral>();
	EXPECT_EQ(s2->value, "abc");
	EXPECT_FALSE(s2->heap_allocated);
	EXPECT_TRUE(s2->foldable);
	EXPECT_EQ(s2->location.char_index, 3u);
	EXPECT_EQ(s2->location.len, 5u);

	Reference<ArrayLiteral> a = new ArrayLiteral({ intLit(1) }, noLoc(), true, 16);
	// Without this, the check on the copy would also pass if clone copied the flag.
	a->foldable = true;
	Reference<ArrayLiteral> a2 = a->clone(m).downcast<ArrayLiteral>();
	EXPECT_FALSE(a2->foldable);
	EXPECT_TRUE(a2->has_int_suffix);
	EXPECT_EQ(a2->int_suffix, 16);

	Reference<Variable> v = new Variable("x", noLoc());
	v->binding_type = Variable::ArgumentVariable;
	v->arg_index = 2;
	Reference<Variable> v2 = v->clone(m).downcast<Variable>();
	EXPECT_EQ(v2->binding_type, Variable::ArgumentVariable);
	EXPECT_EQ(v2->arg_index, 2);

	TokenBaseRef token = makeTokenForType(LESS_EQUAL_TOKEN, 0);
	Reference<ComparisonExpression> c = new ComparisonExpression(token, var("a"), var("b"), noLoc());
	EXPECT_EQ(c->clone(m).downcast<ComparisonExpression>()->token.getPointer(), token.getPointer());
}

TEST(ASTNode, UpdateChildReplacesOnlyTheOldChild)
{
	// Children are matched by address, not by name. These references keep the old nodes alive
	// after a parent drops them, so their addresses stay valid for later calls.
	ASTNodeRef a = var("a"), b = var("b"), c = var("c"), n = var("n"), other = var("other");

	Reference<SubtractionExpression> sub = new SubtractionExpression(noLoc(), a, b);
	sub->updateChild(other.getPointer(), n);
	EXPECT_EQ(sub->toSourceString(0), "(a - b)");
	sub->updateChild(b.getPointer(), n);
	EXPECT_EQ(sub->toSourceString(0), "(a - n)");

	Reference<IfExpression> if_node = new IfExpression(noLoc(), a, b, c);
	if_node->updateChild(c.getPointer(), n);
	EXPECT_EQ(if_node->toSourceString(0), "if a then b else n");

	// Only the first matching element of a bracket literal is replaced.
	Reference<TupleLiteral> t = new TupleLiteral({ a, b, a }, noLoc());
	t->updateChild(a.getPointer(), n);
	EXPECT_EQ(t->toSourceString(0), "[n, b, a]t");

	Reference<FunctionExpression> call = new FunctionExpression(noLoc());
	call->get_func_expr = a;
	call->argument_expressions = { b, b };
	// Arguments follow the same first-match rule: of the two b, only the first becomes n. The
	// called expression counts as a child too.
	call->updateChild(b.getPointer(), n);
	EXPECT_EQ(call->toSourceString(0), "a(n, b)");
	call->updateChild(a.getPointer(), c);
	EXPECT_EQ(call->toSourceString(0), "c(n, b)");

	Reference<LetBlock> block = new LetBlock(a, { new LetASTNode({ LetVar("x", TypeRef()) }, b, noLoc()) }, noLoc());
	block->updateChild(a.getPointer(), n);
	EXPECT_EQ(block->toSourceString(0), "\nlet\n\tx = b\nin\n\tn");

	Reference<UnaryMinusExpression> neg = new UnaryMinusExpression(noLoc(), a);
	neg->updateChild(a.getPointer(), intLit(5));
	EXPECT_EQ(neg->toSourceString(0), "-5");
}

TEST(ASTNode, LiteralTexts)
{
	// The suffix follows width and sign: none for signed 32 bits, u for unsigned 32 bits, and the
	// width is added for others, as in i64 and u16. A character outside ASCII is shown by its code
	// point: bytes C3 A9 give (3 << 6) + 0x29 = 0xE9.
	const std::pair<ASTNodeRef, const char*> cases[] = {
		{ new IntLiteral(5, 32, true, noLoc()), "5" },
		{ new IntLiteral(5, 32, false, noLoc()), "5u" },
		{ new IntLiteral(5, 64, true, noLoc()), "5i64" },
		{ new IntLiteral(5, 16, false, noLoc()), "5u16" },
		{ new IntLiteral(-1, 64, false, noLoc()), "-1u64" },
		{ new FloatLiteral(2.f, noLoc()), "2.f" },
		{ new FloatLiteral(std::numeric_limits<float>::quiet_NaN(), noLoc()), "NaN" },
		{ new DoubleLiteral(0.5, noLoc()), "0.5" },
		{ new BoolLiteral(false, noLoc()), "false" },
		{ new StringLiteral("line\nend", noLoc()), "\"line\nend\"" },
		{ new CharLiteral("\xC3\xA9", noLoc()), "'\\u{E9}'" },
		{ new CharLiteral("\xF0\x9F\x98\x80", noLoc()), "'\\u{1F600}'" },
		{ new CharLiteral("'", noLoc()), "'''" },
	};
	for(const auto& c : cases)
		EXPECT_EQ(c.first->toSourceString(0), c.second);

	EXPECT_EQ(printed(*intLit(7), 1), "  Int literal: 7, signed: 1\n");
	EXPECT_EQ(printed(*ASTNodeRef(new StringLiteral("s", noLoc()))), "String literal: 's'\n");
	EXPECT_EQ(printed(*ASTNodeRef(new FloatLiteral(1.5f, noLoc()))), "Float literal: 1.5f\n");
}

TEST(ASTNode, DebugDumps)
{
	// The operands of the inner addition are two levels down and get four blanks; c is one level
	// down and gets two.
	Reference<MulExpression> mul = new MulExpression(noLoc(), new AdditionExpression(noLoc(), var("a"), intLit(1)), var("c"));
	EXPECT_EQ(printed(*mul),
		"Mul Expression\n"
		"  Addition Expression\n"
		"    Var 'a' (@), free: false, unbound\n"
		"    Int literal: 1, signed: 1\n"
		"  Var 'c' (@), free: false, unbound\n");

	EXPECT_EQ(printed(*ASTNodeRef(new ComparisonExpression(makeTokenForType(LESS_EQUAL_TOKEN, 0), var("a"), var("b"), noLoc()))).substr(0, 33),
		"Comparison, token = 'LESS_EQUAL'\n");
	// The 30th character is the first blank of the left operand's indent, which shows that
	// operands start on a line of their own.
	EXPECT_EQ(printed(*ASTNodeRef(new BinaryBooleanExpr(BinaryBooleanExpr::Or, var("a"), var("b"), noLoc()))).substr(0, 30),
		"Binary boolean Expression OR\n ");

	Reference<IfExpression> if_node = new IfExpression(noLoc(), var("c"), intLit(1), intLit(2));
	EXPECT_EQ(printed(*if_node),
		"if\n  Var 'c' (@), free: false, unbound\nthen\n  Int literal: 1, signed: 1\nelse\n  Int literal: 2, signed: 1\n");

	Reference<NamedConstant> nc = new NamedConstant(TypeRef(), "N", intLit(3), noLoc(), 0);
	// The value stands two levels below its constant: the title at depth 1 has two blanks, the
	// value six.
	EXPECT_EQ(printed(*nc, 1), "  Named constant.  name='N'\n      Int literal: 3, signed: 1\n");

	Reference<LetBlock> block = new LetBlock(var("x"), { new LetASTNode({ LetVar("x", TypeRef()) }, intLit(1), noLoc()) }, noLoc());
	EXPECT_EQ(printed(*block),
		"Let Block.  (@) lets:\n  Let node (@), var_name = 'x'\n    Int literal: 1, signed: 1\nin:\n  Var 'x' (@), free: false, unbound\n");

	Reference<VectorLiteral> vec = new VectorLiteral({ intLit(1), intLit(2) }, noLoc(), false, 0);
	EXPECT_EQ(printed(*vec), "Vector literal\n  Int literal: 1, signed: 1\n  Int literal: 2, signed: 1\n");
}

TEST(ASTNode, BuiltInDefinitions)
{
	Reference<StructureType> p = new StructureType("P", { new Float() }, { "x" });
	Reference<FunctionDefinition> ctor = new FunctionDefinition(SrcLocation::invalidLocation(), 0, "P", { FunctionArg(new Float(), "x") },
		ASTNodeRef(), p, new Constructor(p));
	EXPECT_EQ(printed(*ctor), "FunctionDef (@): P(float) P (Declared ret type: P)\n  Built in Implementation.\n");
	EXPECT_EQ(ctor->toSourceString(0), "def P(float x) P :  [Built-in]");

	// With no body, implementation or declared return type, both texts fall back to placeholders.
	Reference<FunctionDefinition> empty = new FunctionDefinition(noLoc(), 0, "g", {}, ASTNodeRef(), TypeRef(), BuiltInFunctionImplRef());
	EXPECT_EQ(printed(*empty), "FunctionDef (@): g() [Unknown ret type]\n  Null body.\n");
	EXPECT_EQ(empty->toSourceString(0), "def g() :  [NULL BODY]");

	BufferRootRef root = new BufferRoot(noLoc());
	root->top_level_defs.push_back(ctor);
	root->top_level_defs.push_back(new NamedConstant(TypeRef(), "N", intLit(3), noLoc(), 1));
	// The constructor has no body and adds just a line feed; N adds its text, a line feed and the
	// separating one.
	EXPECT_EQ(root->toSourceString(0), "\nN = 3\n\n");

	try
	{
		root->type();
		FAIL();
	}
	catch(BaseException& e)
	{
		EXPECT_EQ(e.what(), "root has no type.");
	}
	CloneMap m;
	try
	{
		root->clone(m);
		FAIL();
	}
	catch(BaseException& e)
	{
		EXPECT_EQ(e.what(), "BufferRoot::clone()");
	}
}

TEST(ASTNode, NodeTypes)
{
	// Mixed real and integer operands type as the real type until coercion.
	EXPECT_EQ(AdditionExpression(noLoc(), new FloatLiteral(1.f, noLoc()), intLit(2)).type()->toString(), "float");
	// The operator nodes here are temporaries, so they must not be put in a Reference, whose last
	// release would delete them.
	EXPECT_EQ(SubtractionExpression(noLoc(), intLit(2), new DoubleLiteral(1.0, noLoc())).type()->toString(), "double");
	EXPECT_TRUE(DivExpression(noLoc(), var("a"), intLit(2)).type().isNull());
	Reference<VectorLiteral> v = new VectorLiteral({ intLit(1), new DoubleLiteral(2.0, noLoc()) }, noLoc(), false, 0);
	EXPECT_EQ(v->type()->toString(), "vector<double, 2>");
	EXPECT_EQ(MulExpression(noLoc(), intLit(2), v).type()->toString(), "vector<double, 2>");
	Reference<ArrayLiteral> a = new ArrayLiteral({ intLit(1) }, noLoc(), true, 16);
	// The length comes from the suffix, 16, not from the single element.
	EXPECT_EQ(a->type()->toString(), "__constant array<int, 16>");
	EXPECT_EQ(TupleLiteral({ intLit(1), new FloatLiteral(2.f, noLoc()) }, noLoc()).type()->toString(), "tuple<int, float>");
	EXPECT_TRUE(TupleLiteral({ intLit(1), var("x") }, noLoc()).type().isNull());
	EXPECT_EQ(VArrayLiteral({ intLit(1) }, noLoc(), false, 0).type()->toString(), "varray<int>");
	EXPECT_EQ(ComparisonExpression(makeTokenForType(LESS_EQUAL_TOKEN, 0), var("a"), var("b"), noLoc()).type()->toString(), "bool");

	Reference<LetASTNode> destructuring = new LetASTNode({ LetVar("a", TypeRef()), LetVar("b", TypeRef()) },
		new TupleLiteral({ intLit(1), new BoolLiteral(true, noLoc()) }, noLoc()), noLoc());
	// varType picks from the value's tuple type by position: 1 is the second element, while 2 lies
	// past the end and gives null.
	EXPECT_EQ(destructuring->varType(1)->toString(), "bool");
	EXPECT_TRUE(destructuring->varType(2).isNull());
}

TEST(ASTNode, NamedConstantsComeBeforeTheirUsers)
{
	Reference<FunctionDefinition> f5 = new FunctionDefinition(noLoc(), 5, "f", {}, intLit(1), TypeRef(), BuiltInFunctionImplRef());
	Reference<FunctionDefinition> f9 = new FunctionDefinition(noLoc(), 9, "g", {}, intLit(1), TypeRef(), BuiltInFunctionImplRef());
	const std::vector<FunctionDefinition*> stack = { f9.getPointer(), f5.getPointer() };
	// The number must be strictly smaller than the places of the enclosing functions: 4 precedes
	// both 5 and 9, 5 is f's own place, and 6 precedes g but not f. With no enclosing function the
	// answer is true.
	EXPECT_TRUE(isBeforeEnclosingFunctions({}, 7));
	EXPECT_TRUE(isBeforeEnclosingFunctions(stack, -1));
	EXPECT_TRUE(isBeforeEnclosingFunctions(stack, 4));
	EXPECT_FALSE(isBeforeEnclosingFunctions(stack, 5));
	EXPECT_FALSE(isBeforeEnclosingFunctions(stack, 6));
}

namespace
{

struct TempDir
{
	TempDir()
	{
		char templ[] = "/tmp/sorvel_test_XXXXXX";
		// mkdtemp fills in the X's in place, so it needs a writable array; path copies the result
		// before templ goes away.
		path = mkdtemp(templ);
	}
	~TempDir() { std::filesystem::remove_all(path); }
	std::string path;
};

} // namespace

TEST(SourceBuffer, LoadFromDisk)
{
	TempDir dir;
	const std::string path = dir.path + "/prog.svl";
	{
		// Binary mode keeps the CR LF as written, and leaving the block closes the file, so the
		// text is on disk before it is loaded.
		std::ofstream f(path, std::ios::binary);
		f << "def f() :\r\n\t1";
	}
	SourceBufferRef buf = SourceBuffer::loadFromDisk(path);
	EXPECT_EQ(buf->name, path);
	EXPECT_EQ(buf->source, "def f() :\n\t1");

	const std::string missing = dir.path + "/missing.svl";
	std::string file_error;
	try
	{
		// Reads the same missing path directly to learn the expected message, so the test does not
		// depend on the platform's wording.
		FileUtils::readTextFile(missing);
	}
	catch(FileUtils::FileUtilsExcep& e)
	{
		file_error = e.what();
	}
	// An empty text would mean that the read did not throw, leaving nothing to compare with, so
	// the test stops here.
	ASSERT_FALSE(file_error.empty());
	try
	{
		SourceBuffer::loadFromDisk(missing);
		FAIL();
	}
	catch(BaseException& e)
	{
		EXPECT_EQ(e.what(), file_error);
	}
}
