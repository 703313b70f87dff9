// The virtual machine's native code: LLVM set-up, the MCJIT engine, its executable memory
// and symbol lookup, optimisation and the finished function pointers.

#include "sorvel/VirtualMachine.h"

#include "sorvel/BaseException.h"
#include "sorvel/NativeCodeGen.h"
#include "sorvel/OpenCLEmit.h"
#include "sorvel/RunTimeSupport.h"
#include "core/PlatformUtils.h"

#include <llvm/ExecutionEngine/ExecutionEngine.h>
#include <llvm/ExecutionEngine/MCJIT.h>
#include <llvm/ExecutionEngine/SectionMemoryManager.h>
#include <llvm/IR/DiagnosticInfo.h>
#include <llvm/IR/DiagnosticPrinter.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/MC/MCSubtargetInfo.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Support/CommandLine.h>
#include <llvm/Support/ErrorHandling.h>
#include <llvm/Support/Host.h>
#include <llvm/Support/TargetSelect.h>
#include <llvm/Support/raw_os_ostream.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Target/TargetMachine.h>
#include <llvm/Transforms/IPO/Internalize.h>

#include <chrono>
#include <csetjmp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <set>
#include <sys/mman.h>
#include <unistd.h>

namespace Sorvel
{

namespace
{

// Where a fatal error LLVM reports on this thread returns to (VirtualMachine::runCatchingLLVMFatalErrors),
// with its reason.
struct FatalErrorTarget
{
	jmp_buf jump;
	std::string reason;
};

thread_local FatalErrorTarget* fatal_error_target = nullptr;

// LLVM is built without exceptions, so nothing may be thrown back through it. Inside
// runCatchingLLVMFatalErrors the handler jumps back there (as LLVM's own crash recovery
// does); elsewhere it reports and ends the process.
void llvmFatalErrorHandler(void* /*user_data*/, const char* reason, bool /*gen_crash_diag*/)
{
	std::fprintf(stderr, "LLVM encountered a fatal error: %s\n", reason);
	std::fflush(stderr);
	if(FatalErrorTarget* const target = fatal_error_target)
	{
		fatal_error_target = nullptr; // an error while jumping back ends the process
		target->reason = reason;
		longjmp(target->jump, 1);
	}
	std::_Exit(1);
}

// Thrown by buildNativeCode once LLVM reported a fatal error: its objects must be abandoned.
struct LLVMFatalError : BaseException
{
	explicit LLVMFatalError(const std::string& reason) : BaseException("LLVM encountered a fatal error: " + reason) {}
};

// The processor native code is made for: the one given, else this machine's name and every
// feature LLVM detects on it. LLVM names only the processors it knew when it was released
// (a newer one is "generic" or empty); with its features the target still has, say, SSE4.1.
void targetProcessor(const VMArgs& args, std::string& name, llvm::SmallVector<std::string, 0>& features)
{
	name = args.target_cpu_name;
	features.assign(args.target_cpu_features.begin(), args.target_cpu_features.end());
	if(!name.empty())
		return;
	name = llvm::sys::getHostCPUName().str();
	llvm::StringMap<bool> host_features;
	if(llvm::sys::getHostCPUFeatures(host_features))
		for(const auto& f : host_features)
			features.push_back((f.getValue() ? "+" : "-") + f.getKey().str());
}

bool llvm_initialised = false;

const uint64_t MiB = uint64_t(1) << 20;

// Executable memory. With own placement every section is mapped by this class at a fixed
// address (code at 2 GiB + n MiB, data at 2 GiB + 16 MiB + n MiB, n counting the MiB placed
// before, so a section over 1 MiB never overlaps the next), read-write while LLVM loads it,
// then read+execute; never writable and executable at once. A failure cannot be thrown
// through LLVM: it is recorded, LLVM gets scratch memory to finish in, and the machine
// reports it after loading. The machine unmaps the sections.
class SorvelMemoryManager : public llvm::SectionMemoryManager
{
public:
	SorvelMemoryManager(bool own_placement_, std::vector<std::pair<void*, size_t> >& own_sections_, const std::map<std::string, void*>& symbols_)
	:	own_placement(own_placement_), own_sections(own_sections_), symbols(symbols_) {}

	uint8_t* allocateCodeSection(uintptr_t size, unsigned alignment, unsigned section_id, llvm::StringRef section_name) override
	{
		if(!own_placement)
			return llvm::SectionMemoryManager::allocateCodeSection(size, alignment, section_id, section_name);
		return allocateSection((2048 + mib_placed) * MiB, size);
	}

	uint8_t* allocateDataSection(uintptr_t size, unsigned alignment, unsigned section_id, llvm::StringRef section_name, bool read_only) override
	{
		if(!own_placement)
			return llvm::SectionMemoryManager::allocateDataSection(size, alignment, section_id, section_name, read_only);
		return allocateSection((2064 + mib_placed) * MiB, size);
	}

	bool finalizeMemory(std::string* error_text) override
	{
		if(!own_placement)
			return llvm::SectionMemoryManager::finalizeMemory(error_text);
		if(!failure.empty())
			return false; // the scratch sections are never made executable
		for(const auto& section : own_sections)
		{
			if(mprotect(section.first, section.second, PROT_READ | PROT_EXEC) != 0)
			{
				failure = "VirtualProtect failed.";
				return false;
			}
			__builtin___clear_cache((char*)section.first, (char*)section.first + section.second);
		}
		return false;
	}

	uint64_t getSymbolAddress(const std::string& name) override
	{
		try
		{
			return (uint64_t)(uintptr_t)findNativeSymbol(name, symbols);
		}
		catch(BaseException& e)
		{
			if(failure.empty())
				failure = e.what();
			return 0;
		}
	}

	std::string failure; // empty while all went well

private:
	uint8_t* allocateSection(uint64_t hint, uintptr_t size)
	{
		const size_t page = (size_t)sysconf(_SC_PAGESIZE);
		const size_t bytes = ((std::max<size_t>(size, 1) + page - 1) / page) * page;
		void* p = mmap((void*)(uintptr_t)hint, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
		if(p != MAP_FAILED && p != (void*)(uintptr_t)hint)
		{
			// A kernel without MAP_FIXED_NOREPLACE treats the address as a hint only.
			munmap(p, bytes);
			p = MAP_FAILED;
		}
		if(p == MAP_FAILED)
		{
			if(failure.empty())
				failure = "allocateSection(): Allocation failed.";
			p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
			if(p == MAP_FAILED)
				return nullptr; // LLVM then ends the process
		}
		own_sections.push_back(std::make_pair(p, bytes));
		mib_placed += (bytes + MiB - 1) / MiB;
		return (uint8_t*)p;
	}

	bool own_placement;
	std::vector<std::pair<void*, size_t> >& own_sections;
	const std::map<std::string, void*>& symbols;
	uint64_t mib_placed = 0;
};

// Records the frame size LLVM reports for each function and the text of every error;
// nothing is printed.
class SorvelDiagHandler : public llvm::DiagnosticHandler
{
public:
	SorvelDiagHandler(std::map<std::string, uint64_t>& stack_sizes_, std::string& errors_) : stack_sizes(stack_sizes_), errors(errors_) {}

	bool handleDiagnostics(const llvm::DiagnosticInfo& di) override
	{
		if(const auto* ss = llvm::dyn_cast<llvm::DiagnosticInfoStackSize>(&di))
			stack_sizes.emplace(ss->getFunction().getName().str(), ss->getResourceSize()); // the first report holds
		else if(di.getSeverity() == llvm::DS_Error)
		{
			std::string text;
			llvm::raw_string_ostream os(text);
			llvm::DiagnosticPrinterRawOStream printer(os);
			di.print(printer);
			os.flush();
			errors += (errors.empty() ? "" : "\n") + text;
		}
		return true;
	}

private:
	std::map<std::string, uint64_t>& stack_sizes;
	std::string& errors;
};

struct FixedSymbol
{
	const char* name;
	void* address;
};

// C library functions that generated code calls, or that LLVM's lowering emits for IR
// operations (frem, floor, memset, ...), with tracePrintFloat. Each also under "_" + name.
const std::vector<FixedSymbol>& fixedSymbols()
{
	static const std::vector<FixedSymbol> table = {
		{ "sinf", (void*)(float (*)(float))::sinf }, { "cosf", (void*)(float (*)(float))::cosf },
		// LLVM merges sin and cos of one argument into one call.
		{ "sincosf", (void*)(void (*)(float, float*, float*))::sincosf }, { "sincos", (void*)(void (*)(double, double*, double*))::sincos },
		{ "powf", (void*)(float (*)(float, float))::powf }, { "expf", (void*)(float (*)(float))::expf },
		{ "exp2f", (void*)(float (*)(float))::exp2f }, { "logf", (void*)(float (*)(float))::logf },
		{ "sin", (void*)(double (*)(double))::sin }, { "cos", (void*)(double (*)(double))::cos },
		{ "pow", (void*)(double (*)(double, double))::pow }, { "exp", (void*)(double (*)(double))::exp },
		{ "exp2", (void*)(double (*)(double))::exp2 }, { "log", (void*)(double (*)(double))::log },
		{ "memcpy", (void*)::memcpy }, { "memmove", (void*)::memmove }, { "memset", (void*)::memset },
		{ "fmod", (void*)(double (*)(double, double))::fmod }, { "fmodf", (void*)(float (*)(float, float))::fmodf },
		{ "floor", (void*)(double (*)(double))::floor }, { "floorf", (void*)(float (*)(float))::floorf },
		{ "ceil", (void*)(double (*)(double))::ceil }, { "ceilf", (void*)(float (*)(float))::ceilf },
		{ "trunc", (void*)(double (*)(double))::trunc }, { "truncf", (void*)(float (*)(float))::truncf },
		{ "round", (void*)(double (*)(double))::round }, { "roundf", (void*)(float (*)(float))::roundf },
		{ "rint", (void*)(double (*)(double))::rint }, { "rintf", (void*)(float (*)(float))::rintf },
		{ "nearbyint", (void*)(double (*)(double))::nearbyint }, { "nearbyintf", (void*)(float (*)(float))::nearbyintf },
		{ "sqrt", (void*)(double (*)(double))::sqrt }, { "sqrtf", (void*)(float (*)(float))::sqrtf },
		{ "fabs", (void*)(double (*)(double))::fabs }, { "fabsf", (void*)(float (*)(float))::fabsf },
		{ "fma", (void*)(double (*)(double, double, double))::fma }, { "fmaf", (void*)(float (*)(float, float, float))::fmaf },
		{ "log2", (void*)(double (*)(double))::log2 }, { "log2f", (void*)(float (*)(float))::log2f },
		{ "log10", (void*)(double (*)(double))::log10 }, { "log10f", (void*)(float (*)(float))::log10f },
		{ "tan", (void*)(double (*)(double))::tan }, { "tanf", (void*)(float (*)(float))::tanf },
		{ "tracePrintFloat", (void*)::tracePrintFloat }
	};
	return table;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void verifyLLVMModule(const llvm::Module& module)
{
	std::string report;
	llvm::raw_string_ostream os(report);
	if(llvm::verifyModule(module, &os))
	{
		os.flush();
		std::cout << "Module verification errors: " << report << std::endl;
		throw BaseException("Module verification errors: " + report);
	}
}

} // namespace

bool VirtualMachine::runCatchingLLVMFatalErrors(const std::function<void()>& fn, std::string& reason_out)
{
	FatalErrorTarget target;
	struct Restore
	{
		FatalErrorTarget* outer;
		~Restore() { fatal_error_target = outer; }
	} restore{ fatal_error_target };
	fatal_error_target = &target;
	if(setjmp(target.jump) != 0)
	{
		reason_out = target.reason;
		return false;
	}
	fn();
	return true;
}

void* findNativeSymbol(const std::string& name, const std::map<std::string, void*>& table)
{
	const auto found = table.find(name);
	if(found != table.end())
		return found->second;
	for(const FixedSymbol& s : fixedSymbols())
		if(name == s.name || (name.size() == std::strlen(s.name) + 1 && name[0] == '_' && name.compare(1, std::string::npos, s.name) == 0))
			return s.address;
	throw BaseException("Internal error: failed to find symbol '" + name + "'");
}

struct NativeCode
{
	std::unique_ptr<llvm::LLVMContext> context;
	std::unique_ptr<llvm::ExecutionEngine> engine; // owns the module, target machine and memory manager
	std::map<FunctionSignature, void*> entry_points;
	std::string diag_errors;
};

void NativeCodeDeleter::operator()(NativeCode* native) const
{
	if(!native)
		return;
	native->engine.reset(); // before the context its module lives in
	native->context.reset();
	delete native;
}

void VirtualMachine::init()
{
	if(llvm_initialised)
		return;
	llvm::install_fatal_error_handler(llvmFatalErrorHandler, nullptr);
	LLVMLinkInMCJIT();
	llvm::InitializeNativeTarget();
	llvm::InitializeNativeTargetAsmPrinter();
	llvm::InitializeNativeTargetAsmParser();

	// The frame-size reports come from each function's "warn-stack-size" attribute; the
	// command line carries only the program name.
	llvm::cl::ResetAllOptionOccurrences();
	const char* argv[] = { "dummyprogname" };
	std::string error_text;
	llvm::raw_string_ostream error_stream(error_text);
	if(!llvm::cl::ParseCommandLineOptions(1, argv, "", &error_stream))
	{
		error_stream.flush();
		throw BaseException("VirtualMachine::init(): Failed to set command line options: " + error_text);
	}
	llvm_initialised = true;
}

void VirtualMachine::shutdown()
{
	if(!llvm_initialised)
		return;
	llvm::remove_fatal_error_handler();
	llvm_initialised = false;
}

VirtualMachine::~VirtualMachine()
{
	releaseNativeCode();
}

void VirtualMachine::releaseNativeCode()
{
	native.reset();
	for(const auto& section : own_sections)
		munmap(section.first, section.second);
	own_sections.clear();
}

void VirtualMachine::buildNativeCode()
{
	if(!llvm_initialised)
		throw BaseException("Native code needs VirtualMachine::init() first.");
	try
	{
		const auto start = std::chrono::steady_clock::now();
		native.reset(new NativeCode());
		native->context = std::make_unique<llvm::LLVMContext>();
		llvm::LLVMContext& ctx = *native->context;
		ctx.setDiagnosticHandler(std::make_unique<SorvelDiagHandler>(stack_sizes, native->diag_errors), /*RespectFilters=*/false);

		auto module_owner = std::make_unique<llvm::Module>("SorvelModule", ctx);
		llvm::Module* module = module_owner.get();
		const std::string triple = llvm::sys::getProcessTriple();
		module->setTargetTriple(triple);

		std::string engine_error;
		llvm::EngineBuilder builder(std::move(module_owner));
		builder.setEngineKind(llvm::EngineKind::JIT);
		builder.setErrorStr(&engine_error);
		builder.setOptLevel(llvm::CodeGenOpt::Aggressive);
		if(args.small_code_model)
			builder.setCodeModel(llvm::CodeModel::Small);
		auto memory_manager = std::make_unique<SorvelMemoryManager>(args.small_code_model, own_sections, external_symbols);
		SorvelMemoryManager* mm = memory_manager.get();
		builder.setMCJITMemoryManager(std::move(memory_manager));
		llvm::TargetOptions target_options;
		target_options.AllowFPOpFusion = llvm::FPOpFusion::Fast;
		builder.setTargetOptions(target_options);
		std::string cpu_name;
		llvm::SmallVector<std::string, 0> cpu_features;
		targetProcessor(args, cpu_name, cpu_features);
		llvm::TargetMachine* tm = builder.selectTarget(llvm::Triple(triple), "", cpu_name, cpu_features);
		if(!tm)
			throw BaseException("Failed to select the native target: " + engine_error);
		// The code generator uses an instruction only when the target machine has it: LLVM
		// cannot select one the target lacks.
		const bool target_has_sse4_1 = tm->getMCSubtargetInfo()->checkFeatures("+sse4.1");
		native->engine.reset(builder.create(tm));
		if(!native->engine)
			throw BaseException("Failed to create the execution engine: " + engine_error);
		native->engine->DisableLazyCompilation(true);
		module->setDataLayout(native->engine->getDataLayout());

		for(const ExternalFunctionRef& f : external_functions)
		{
			const std::string name = makeSafeIdentifier(f->sig.toString());
			external_symbols[name] = f->func;
			external_symbols["_" + name] = f->func;
		}

		NativeCodeGenOptions options;
		options.emit_trace_code = args.emit_trace_code;
		options.emit_comments = args.emit_comments;
		options.max_iterate_iterations = args.max_iterate_iterations;
		PlatformUtils::CPUInfo host_cpu;
		if(!args.cpu_info)
			PlatformUtils::getCPUInfo(host_cpu);
		options.sse4_1 = (args.cpu_info ? *args.cpu_info : host_cpu).sse4_1 && target_has_sse4_1;
		std::map<const FunctionDefinition*, llvm::Function*> functions;
		buildProgramCode(linker, *module, options, stats, functions);
		verifyLLVMModule(*module);
		if(args.ir_dump_stream)
		{
			llvm::raw_os_ostream os(*args.ir_dump_stream);
			module->print(os, nullptr);
		}
		native_times.ir_build = secondsSince(start);

		// Optimisation at level 3 with vectorisation; only the entry points stay visible, so
		// everything else may be inlined away. (LLVM's new pass manager.)
		const auto opt_start = std::chrono::steady_clock::now();
		std::set<std::string> entry_names;
		for(const FunctionSignature& sig : args.entry_point_sigs)
		{
			const FunctionDefinitionRef def = linker.findMatchingFunction(sig);
			if(def.nonNull() && functions.count(def.getPointer()))
				entry_names.insert(functions[def.getPointer()]->getName().str());
		}
		std::string fatal_reason;
		if(!runCatchingLLVMFatalErrors([&] {
			llvm::LoopAnalysisManager lam;
			llvm::FunctionAnalysisManager fam;
			llvm::CGSCCAnalysisManager cgam;
			llvm::ModuleAnalysisManager mam;
			llvm::PipelineTuningOptions tuning;
			tuning.SLPVectorization = true;
			tuning.LoopVectorization = true;
			llvm::PassBuilder pass_builder(native->engine->getTargetMachine(), tuning);
			pass_builder.registerModuleAnalyses(mam);
			pass_builder.registerCGSCCAnalyses(cgam);
			pass_builder.registerFunctionAnalyses(fam);
			pass_builder.registerLoopAnalyses(lam);
			pass_builder.crossRegisterProxies(lam, fam, cgam, mam);
			llvm::ModulePassManager mpm;
			mpm.addPass(llvm::InternalizePass([&entry_names](const llvm::GlobalValue& gv) { return entry_names.count(gv.getName().str()) != 0; }));
			mpm.addPass(pass_builder.buildPerModuleDefaultPipeline(llvm::OptimizationLevel::O3));
			mpm.run(*module, mam);
		}, fatal_reason))
			throw LLVMFatalError(fatal_reason);
		verifyLLVMModule(*module);
		if(args.ir_dump_stream)
		{
			llvm::raw_os_ostream os(*args.ir_dump_stream);
			module->print(os, nullptr);
		}
		native_times.optimisation = secondsSince(opt_start);

		// Every function the code still calls must resolve before LLVM links: an unknown
		// symbol at link time would end the process.
		for(const llvm::Function& f : *module)
			if(f.isDeclaration() && !f.isIntrinsic() && !f.use_empty())
				findNativeSymbol(f.getName().str(), external_symbols);

		const auto mc_start = std::chrono::steady_clock::now();
		if(!runCatchingLLVMFatalErrors([&] { native->engine->finalizeObject(); }, fatal_reason))
			throw LLVMFatalError(fatal_reason + (native->diag_errors.empty() ? "" : "\n" + native->diag_errors));
		if(!mm->failure.empty())
			throw BaseException(mm->failure);
		if(!native->diag_errors.empty())
			throw BaseException(native->diag_errors);

		for(const FunctionSignature& sig : args.entry_point_sigs)
		{
			const FunctionDefinitionRef def = linker.findMatchingFunction(sig);
			if(def.isNull() || !functions.count(def.getPointer()))
				continue;
			const uint64_t address = native->engine->getFunctionAddress(functions[def.getPointer()]->getName().str());
			if(address)
				native->entry_points[sig] = (void*)(uintptr_t)address;
		}
		native_times.machine_code = secondsSince(mc_start);

		for(const auto& entry : linker.sig_to_function_map)
		{
			const auto f = functions.find(entry.second.getPointer());
			if(f == functions.end())
				continue;
			const auto size = stack_sizes.find(makeSafeIdentifier(entry.second->sig.toString()));
			if(size != stack_sizes.end())
				entry.second->llvm_reported_stack_size = (int64_t)size->second;
		}

		uint64_t calls = 0;
		for(const llvm::Function& f : *module)
			for(const llvm::BasicBlock& bb : f)
				for(const llvm::Instruction& inst : bb)
					if(llvm::isa<llvm::CallInst>(inst))
						++calls;
		stats.num_calls_remaining = calls;
	}
	catch(LLVMFatalError&)
	{
		// LLVM's objects and the sections it loaded into are abandoned as they are.
		(void)native.release();
		own_sections.clear();
		throw;
	}
	catch(...)
	{
		releaseNativeCode();
		throw;
	}
}

void* VirtualMachine::getNativeFunctionPointer(const FunctionSignature& sig) const
{
	if(linker.findMatchingFunction(sig).isNull())
		throw BaseException("Failed to find function " + sig.toString());
	if(!native)
		throw BaseException("No native code for function " + sig.toString() + ": the virtual machine was built without native code generation.");
	const auto found = native->entry_points.find(sig);
	if(found == native->entry_points.end())
		throw BaseException("No native code for function " + sig.toString() + ": it is not one of the machine's entry points.");
	return found->second;
}

} // namespace Sorvel
