/*
 * Generates the reference counting functions for a few types as LLVM code, compiles them in memory
 * and calls them by name. The fixture's SetUp does the building, and the functions that would
 * release memory are replaced by a recorder, so a test can check which blocks were given up and
 * still read them afterwards. The recorded addresses live in file-level vectors, which SetUp
 * empties before a test. The last tests need no fixture: they check how fatal LLVM errors are
 * handled inside and outside the guard.
 */
#include "sorvel/NativeCodeGen.h"

#include "sorvel/HeapObjects.h"
#include "sorvel/OpenCLEmit.h"
#include "sorvel/VirtualMachine.h"

#include <llvm/ExecutionEngine/ExecutionEngine.h>
#include <llvm/ExecutionEngine/SectionMemoryManager.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/ErrorHandling.h>
#include <llvm/Support/raw_ostream.h>

#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Sorvel;

// The generated decrement and destructor functions, compiled and run on objects built by
// hand: a heap object is freed at its last reference, a stack object never.

namespace
{

std::vector<void*> freed; // blocks the release functions were given, in order
// File-level because the generated code calls a plain function, which has no way to reach the
// fixture.
std::vector<void*> captured_destroyed;

// Only records the block. Its memory stays readable for the checks that follow, and the fixture's
// destructor releases it once.
int32_t recordFree(void* block)
{
	freed.push_back(block);
	return 0;
}

void capturedDestructor(void* captured) { captured_destroyed.push_back(captured); }

class RefCountingTest : public ::testing::Test
{
protected:
	static void SetUpTestSuite() { VirtualMachine::init(); }

	void SetUp() override
	{
		freed.clear();
		captured_destroyed.clear();
		context = std::make_unique<llvm::LLVMContext>();
		auto module_owner = std::make_unique<llvm::Module>("RefCounting", *context);
		// Ownership moves into the engine below, so this plain pointer is what the steps before
		// that use.
		module = module_owner.get();

		string_type = new String();
		struct_type = new StructureType("Named", { new Float(), string_type }, { "x", "name" });
		tuple_type = new TupleType({ string_type, new Int(32, true) });
		TypeSet types;
		types.insert(new VArrayType(string_type));
		types.insert(new VArrayType(new Float()));
		types.insert(struct_type);
		types.insert(tuple_type);
		types.insert(makeDummyClosureType());
		emitRefCountIncrementFunctions(*module);
		emitRefCountingFunctions(*module, types);
		std::string report;
		llvm::raw_string_ostream os(report);
		// verifyModule returns true when the module is broken. If this fails, SetUp stops and the
		// test body is not run.
		ASSERT_FALSE(llvm::verifyModule(*module, &os)) << os.str();

		std::string error;
		engine.reset(llvm::EngineBuilder(std::move(module_owner)).setEngineKind(llvm::EngineKind::JIT).setErrorStr(&error).create());
		ASSERT_TRUE(engine) << error;
		// Picks the signatures whose names start with "free". The mapping must be in place before
		// finalizeObject, which resolves the calls to outside functions.
		for(const FunctionSignature& sig : VirtualMachine::runTimeDefinitionSigs())
			if(sig.name.compare(0, 4, "free") == 0)
				engine->addGlobalMapping(makeSafeIdentifier(sig.toString()), (uint64_t)(uintptr_t)&recordFree);
		engine->finalizeObject();
	}

	void TearDown() override
	{
		// The engine owns the module, and the module lives in the context, so the context has to
		// go last.
		engine.reset();
		context.reset();
	}

	typedef void (*RefFunc)(void*);
	// An unknown name has address 0 and gives a null function pointer, which must not be called.
	RefFunc fn(const std::string& name) { return (RefFunc)engine->getFunctionAddress(name); }

	HeapString* makeString(int64_t refcount, uint64_t flags)
	{
		// Zeroed header plus four bytes of text, matching the length set below.
		HeapString* s = (HeapString*)std::calloc(1, sizeof(HeapString) + 4);
		s->refcount = refcount;
		s->length = 4;
		s->flags = flags;
		blocks.push_back(s);
		return s;
	}

	~RefCountingTest() override
	{
		for(void* b : blocks)
			std::free(b);
	}

	std::unique_ptr<llvm::LLVMContext> context;
	llvm::Module* module = nullptr;
	std::unique_ptr<llvm::ExecutionEngine> engine;
	TypeRef string_type;
	Reference<StructureType> struct_type;
	TypeRef tuple_type;
	std::vector<void*> blocks;
};

TEST_F(RefCountingTest, StringsAreFreedAtTheLastReferenceOnlyFromTheHeap)
{
	// The count goes 2, 3, 2, 1 without a release; the third decrement takes the last reference
	// and hands over the block.
	HeapString* heap = makeString(2, HeapObjectFlags_Heap);
	fn("incrStringRefCount")(heap);
	EXPECT_EQ(heap->refcount, 3);
	fn("decr_string")(heap);
	fn("decr_string")(heap);
	EXPECT_EQ(heap->refcount, 1);
	EXPECT_TRUE(freed.empty());
	fn("decr_string")(heap);
	EXPECT_EQ(freed, std::vector<void*>{ heap });

	HeapString* stack = makeString(1, HeapObjectFlags_Stack);
	freed.clear();
	fn("decr_string")(stack);
	EXPECT_TRUE(freed.empty());
	EXPECT_EQ(stack->refcount, 1); // destroyed, never freed, count kept
}

TEST_F(RefCountingTest, VArraysReleaseTheirElements)
{
	// The array holds the only reference to a but one of two to b, so releasing it frees a and
	// merely lowers b to 1. The expected order puts the element before the array's own block.
	HeapString* a = makeString(1, HeapObjectFlags_Heap);
	HeapString* b = makeString(2, HeapObjectFlags_Heap);
	HeapVArray* v = (HeapVArray*)std::calloc(1, sizeof(HeapVArray) + 2 * sizeof(void*));
	blocks.push_back(v);
	v->refcount = 1;
	v->length = 2;
	v->flags = HeapObjectFlags_Heap;
	((HeapString**)v->data())[0] = a;
	((HeapString**)v->data())[1] = b;
	fn("decr_varray<string>")(v);
	EXPECT_EQ(freed, (std::vector<void*>{ a, v }));
	EXPECT_EQ(b->refcount, 1);

	// Empty: nothing visited; a varray of floats releases no element.
	freed.clear();
	// The block can be used again because recordFree left its memory alone; only the count and
	// length need setting.
	v->refcount = 1;
	v->length = 0;
	fn("decr_varray<string>")(v);
	EXPECT_EQ(freed, std::vector<void*>{ v });
	EXPECT_EQ(b->refcount, 1);
	EXPECT_EQ(engine->getFunctionAddress("decr_float"), 0u);
}

TEST_F(RefCountingTest, StructuresAndTuplesReleaseTheirCountedFields)
{
	HeapString* s = makeString(2, HeapObjectFlags_Heap);
	// The members must have the order of struct_type, float then string, since the generated
	// destructor finds the string by its offset.
	struct Named { float x; HeapString* name; } named = { 1.f, s };
	fn("destructor_Named")(&named);
	EXPECT_EQ(s->refcount, 1);
	EXPECT_EQ(engine->getFunctionAddress("decr_Named"), 0u); // structures are not counted

	struct Pair { HeapString* s; int32_t i; } pair = { s, 7 };
	fn("destructor_" + tuple_type->toString())(&pair);
	// The string's second and last reference goes here. The pair itself is not listed: a
	// destructor releases fields, not the object holding them.
	EXPECT_EQ(freed, std::vector<void*>{ s });
}

TEST_F(RefCountingTest, ClosuresCallTheirOwnCapturedVariableDestructor)
{
	HeapClosure* c = (HeapClosure*)std::calloc(1, sizeof(HeapClosure) + 16);
	blocks.push_back(c);
	c->refcount = 1;
	c->flags = HeapObjectFlags_Heap;
	c->destructor = (void*)&capturedDestructor;
	fn("decr_" + makeDummyClosureType()->toString())(c);
	// The captured variables start right behind the closure header, and that address is what the
	// destructor receives.
	EXPECT_EQ(captured_destroyed, std::vector<void*>{ (uint8_t*)c + sizeof(HeapClosure) });
	EXPECT_EQ(freed, std::vector<void*>{ c });

	HeapClosure on_stack = { 1, HeapObjectFlags_Stack, nullptr, (void*)&capturedDestructor };
	freed.clear();
	fn("decr_" + makeDummyClosureType()->toString())(&on_stack);
	EXPECT_TRUE(freed.empty());
	// The second entry comes from the stack closure: its captured variables are destroyed although
	// no block is freed.
	EXPECT_EQ(captured_destroyed.size(), 2u);
}

// While a machine makes its native code, a fatal error LLVM reports comes back as a failure
// with LLVM's reason (after the message); the process goes on, and so does the next guard.
TEST(LLVMFatalErrors, InsideTheGuardTheyComeBackAsFailures)
{
	VirtualMachine::init();
	// Two rounds show that the guard still works after it has caught a failure.
	for(const char* reason : { "first failure", "second failure" })
	{
		std::string got;
		bool went_on = false;
		EXPECT_FALSE(VirtualMachine::runCatchingLLVMFatalErrors([&] {
			llvm::report_fatal_error(reason, false);
			went_on = true;
		}, got));
		EXPECT_FALSE(went_on);
		EXPECT_EQ(got, reason);
	}
	std::string unused;
	int runs = 0;
	EXPECT_TRUE(VirtualMachine::runCatchingLLVMFatalErrors([&] { ++runs; }, unused));
	EXPECT_EQ(runs, 1);
	// A guard inside another hands the error to the inner one only.
	std::string inner_reason, outer_reason;
	bool inner_ok = true;
	// The outer guard succeeds, since the inner one has already dealt with the error and its
	// callback returns normally.
	EXPECT_TRUE(VirtualMachine::runCatchingLLVMFatalErrors([&] {
		inner_ok = VirtualMachine::runCatchingLLVMFatalErrors([] { llvm::report_fatal_error("inner", false); }, inner_reason);
	}, outer_reason));
	EXPECT_FALSE(inner_ok);
	EXPECT_EQ(inner_reason, "inner");
}

// Outside the guard LLVM cannot unwind: its fatal errors end the process with status 1 after
// the message.
TEST(LLVMFatalErrors, EndTheProcessWithTheMessage)
{
	// In this style the child process runs the test binary afresh, so the statement below calls
	// init itself.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
		{
			VirtualMachine::init();
			llvm::report_fatal_error("test failure", false);
		},
		::testing::ExitedWithCode(1), "LLVM encountered a fatal error: test failure");
}

} // namespace
