#pragma once

#include "sorvel/ExternalFunction.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/FunctionSignature.h"
#include "sorvel/Linker.h"
#include "sorvel/SourceBuffer.h"
#include "sorvel/TraversalContext.h"
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace PlatformUtils { struct CPUInfo; }

namespace Sorvel
{

// Construction settings of a virtual machine; the machine keeps its own copy.
class VMArgs
{
public:
	std::vector<ExternalFunctionRef> external_functions; // the machine appends its run-time functions to its own copy
	std::vector<SourceBufferRef> source_buffers; // parsed in this order
	std::vector<FunctionSignature> entry_point_sigs; // what the caller will use; the rest is pruned
	std::vector<FunctionDefinitionRef> preconstructed_func_defs; // linked before any text is parsed
	bool allow_unsafe_operations = false; // skips the bounds proofs of buffers marked shipped_with_program
	bool emit_trace_code = false; // native code prints every float let variable
	std::vector<FunctionRewriterRef> function_rewriters; // see each buffer's definitions before linking
	bool build_llvm_code = true;
	bool floating_point_literals_default_to_double = true; // a real literal without suffix is a double
	bool try_coerce_int_to_double_first = true;
	bool real_is_double = true; // the type name real means double
	bool opencl_double_support = true;
	bool emit_comments = true;
	bool emit_bounds_asserts = false;
	bool emit_opencl_printf_calls = true;
	bool small_code_model = false;
	bool do_constant_folding = true;
	bool opencl_target = false;
	// Compiled and OpenCL C iterate loops stop after this many calls of their function and
	// give the state reached, so that a loop whose flag never clears still ends. The default,
	// 2^31 - 1, is every iteration number a 32-bit int can pass; 0 counts as 1.
	uint64_t max_iterate_iterations = 2147483647;
	std::ostream* ir_dump_stream = nullptr; // receives the module's text before and after optimisation
	const PlatformUtils::CPUInfo* cpu_info = nullptr; // processor native code is made for; null: this one
	// The processor LLVM makes native code for, by LLVM's name, and its features ("+sse4.1",
	// "-avx", ...). An empty name means this machine: the name and the features LLVM detects
	// (LLVM may not know a recent processor's name; its features still count).
	std::string target_cpu_name;
	std::vector<std::string> target_cpu_features;
};

// A program as OpenCL C, in two parts so that the caller can put its own code between them.
struct OpenCLProgramText
{
	std::string type_defs_text; // typedefs of the structures and tuples the program needs
	std::string code_text; // constructors, support functions, file-scope code, function definitions
};

// Counters of native code generation; nothing reads them back.
struct CodeGenStats
{
	uint64_t num_calls_emitted = 0;
	uint64_t num_calls_remaining = 0;
	uint64_t num_heap_allocations = 0;
	uint64_t num_closures_created = 0;
	uint64_t num_captured_vars_stored = 0;
};

// Wall-clock seconds of the three native-code steps of the last construction.
struct NativeCodeTimes
{
	double ir_build = 0;
	double optimisation = 0;
	double machine_code = 0;
};

struct NativeCode; // the LLVM objects of a machine; defined where LLVM is used
struct NativeCodeDeleter
{
	void operator()(NativeCode* native) const;
};

// A loaded program: every source buffer parsed, linked with the external and run-time
// functions, bound, checked and pruned to what the entry points reach. The constructor
// does all the work and throws BaseException or ExceptionWithPosition on any error; there
// is no partially built machine. Used by one thread at a time.
//
// Programs are parsed with structure checking on: a type name that is neither built in,
// nor a structure defined earlier in the program text (this buffer or an earlier one), nor
// a type parameter is the error "Unknown type 'name'.".
class VirtualMachine
{
public:
	explicit VirtualMachine(const VMArgs& args);
	~VirtualMachine();

	// Process-wide LLVM set-up, done once before the first machine with native code is
	// built; callers serialise it. Installs the fatal-error handler and the native target.
	// Throws BaseException. A fatal error LLVM reports while a machine makes its native code
	// fails that construction with the BaseException "LLVM encountered a fatal error: "
	// + reason; elsewhere the handler prints that line and ends the process with status 1.
	static void init();
	// Removes the fatal-error handler.
	static void shutdown();
	// Runs fn; false with LLVM's reason when LLVM reported a fatal error inside it (after
	// init). LLVM cannot unwind: its frames up to the error are abandoned without their
	// clean-up, so nothing fn worked on in LLVM may be used or destroyed afterwards.
	static bool runCatchingLLVMFatalErrors(const std::function<void()>& fn, std::string& reason_out);

	// The definition registered under exactly sig, or null.
	FunctionDefinitionRef findMatchingFunction(const FunctionSignature& sig) const;

	// Machine code of the function. Throws BaseException "Failed to find function <sig>"
	// for a signature that is not registered, and a BaseException naming the signature on a
	// machine built without native code or for a function that is not an entry point.
	void* getNativeFunctionPointer(const FunctionSignature& sig) const;

	// The whole linked program as OpenCL C. extra_tuple_types are tuples the caller's own
	// OpenCL code needs defined (with constructors) whether or not the program uses them.
	// Changes nothing in the machine; emission errors propagate and no text is returned.
	OpenCLProgramText buildOpenCLCode(const std::vector<TypeRef>& extra_tuple_types) const;

	// True when the first definition of the name has calls bound to it; also answers for
	// definitions pruned after loading.
	bool isFunctionCalled(const std::string& name) const;

	const Linker& getLinker() const { return linker; }
	// Stack-frame bytes LLVM reported for each compiled function (by LLVM name); functions
	// without a frame are absent.
	const std::map<std::string, uint64_t>& getStackSizes() const { return stack_sizes; }
	const NativeCodeTimes& getNativeCodeTimes() const { return native_times; }
	// Wall-clock seconds of the last construction's simplification loop (inlining, dead-let
	// removal, if simplification and folding until nothing changes).
	double getSimplificationSeconds() const { return simplification_seconds; }
	// Sections placed by the machine itself (small code model): (address, bytes).
	const std::vector<std::pair<void*, size_t> >& getOwnSections() const { return own_sections; }
	const std::vector<StructureTypeRef>& getStructureTypes() const { return structure_types; }

	// The signatures of the definitions code generation always needs: allocation and
	// release of strings, varrays and closures.
	static std::vector<FunctionSignature> runTimeDefinitionSigs();

private:
	void loadSourceAndLink();
	// Runs pass op over every top-level item; returns whether anything changed.
	bool runPass(int op, bool check_bindings = false);
	void traverseAll(TraversalContext& context);
	bool runInliningSweep();
	void eliminateDeadFunctions();
	void buildNativeCode();
	void releaseNativeCode();

	std::vector<ExternalFunctionRef> external_functions;
	Linker linker;
	std::vector<StructureTypeRef> structure_types; // in order of definition
	VMArgs args;
	CodeGenStats stats;
	std::map<std::string, void*> external_symbols; // LLVM name (and "_" + name) -> address
	std::map<std::string, uint64_t> stack_sizes;
	std::vector<std::pair<void*, size_t> > own_sections; // unmapped by the destructor
	NativeCodeTimes native_times;
	double simplification_seconds = 0;
	std::unique_ptr<NativeCode, NativeCodeDeleter> native; // null without native code
};

// The address compiled code may call under an external symbol name: the machine's table
// (exact name), then the fixed C library and run-time names that generated code and LLVM's
// own lowering use (sinf, memcpy, memset, fmod, floor, tracePrintFloat, ...). Nothing else of
// the process is reachable. Throws BaseException "Internal error: failed to find symbol
// '<name>'".
void* findNativeSymbol(const std::string& name, const std::map<std::string, void*>& table);

} // namespace Sorvel
