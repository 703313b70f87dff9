#pragma once

#include "sorvel/Type.h"
#include <map>

namespace llvm
{
class Module;
class Function;
}

namespace Sorvel
{

class Linker;
class FunctionDefinition;
struct CodeGenStats;

struct NativeCodeGenOptions
{
	bool emit_trace_code = false; // a call of tracePrintFloat after each float let variable
	bool emit_comments = true;    // "sorvel.comment" metadata on each function
	bool sse4_1 = false;          // the processor has the SSE4.1 dot-product instructions
	uint64_t max_iterate_iterations = 2147483647; // calls of f after which an iterate loop stops (at least 1)
};

// Builds the LLVM functions of every concrete program definition of the linker into
// module, and declares the external functions they call. Structure values, tuples and
// arrays travel by pointer and come back through a hidden first "sret" pointer; other
// values travel in registers. Throws BaseException or ExceptionWithPosition for a
// construct that has no native code.
void buildProgramCode(Linker& linker, llvm::Module& module, const NativeCodeGenOptions& options, CodeGenStats& stats,
	std::map<const FunctionDefinition*, llvm::Function*>& functions_out);

// Reference counting of strings, varrays and closures in a module. The three increment
// functions "incrStringRefCount", "incrVArrayRefCount" and "incrClosureRefCount" (one
// pointer parameter each) add 1 to the object's count.
void emitRefCountIncrementFunctions(llvm::Module& module);
// "decr_<type text>" and "destructor_<type text>", declared when absent; they take the
// value itself for strings, varrays and closures, else a pointer to it.
llvm::Function* getOrInsertDecrFunction(llvm::Module& module, const Type& type);
llvm::Function* getOrInsertDestructorFunction(llvm::Module& module, const Type& type);
// Writes the decrement and destructor bodies of every type of types that has a destructor,
// and of the component types those need. A decrement of the last reference destroys the
// object and frees it when its flags say heap (through freeString / freeVArray /
// freeClosure); a stack object is destroyed and keeps its count of 1.
void emitRefCountingFunctions(llvm::Module& module, const TypeSet& types);

} // namespace Sorvel
