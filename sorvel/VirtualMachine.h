#pragma once

#include "sorvel/ExternalFunction.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/FunctionSignature.h"
#include "sorvel/Linker.h"
#include "sorvel/SourceBuffer.h"
#include "sorvel/TraversalContext.h"
#include <cstdint>
#include <string>
#include <vector>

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
	bool allow_unsafe_operations = false; // skips the bounds proofs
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

	// The definition registered under exactly sig, or null.
	FunctionDefinitionRef findMatchingFunction(const FunctionSignature& sig) const;

	// Machine code of the function. Throws BaseException "Failed to find function <sig>"
	// for a signature that is not registered.
	void* getNativeFunctionPointer(const FunctionSignature& sig) const;

	// The whole linked program as OpenCL C. extra_tuple_types are tuples the caller's own
	// OpenCL code needs defined (with constructors) whether or not the program uses them.
	// Changes nothing in the machine; emission errors propagate and no text is returned.
	OpenCLProgramText buildOpenCLCode(const std::vector<TypeRef>& extra_tuple_types) const;

	// True when the first definition of the name has calls bound to it; also answers for
	// definitions pruned after loading.
	bool isFunctionCalled(const std::string& name) const;

	const Linker& getLinker() const { return linker; }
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

	std::vector<ExternalFunctionRef> external_functions;
	Linker linker;
	std::vector<StructureTypeRef> structure_types; // in order of definition
	VMArgs args;
	CodeGenStats stats;
};

} // namespace Sorvel
