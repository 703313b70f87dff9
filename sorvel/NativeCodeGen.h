#pragma once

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
};

// Builds the LLVM functions of every concrete program definition of the linker into
// module, and declares the external functions they call. Structure values, tuples and
// arrays travel by pointer and come back through a hidden first "sret" pointer; other
// values travel in registers. Throws BaseException or ExceptionWithPosition for a
// construct that has no native code.
void buildProgramCode(Linker& linker, llvm::Module& module, const NativeCodeGenOptions& options, CodeGenStats& stats,
	std::map<const FunctionDefinition*, llvm::Function*>& functions_out);

} // namespace Sorvel
