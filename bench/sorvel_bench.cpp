// Times the loading of a Sorvel program: lexing and parsing, and the passes that bind,
// check and prune it; then its native code (IR build, optimisation, machine code). Prints
// the median of each over the runs. Last, a maths kernel (the GGX microfacet distribution)
// compiled from Sorvel and from C++, checked to agree, timed in ns per call.
// Usage: sorvel_bench [--runs N] [--entry PATTERN]... [file...]
// Without files it loads its bundled program (structures with operators, vector maths,
// lets, ifs and closures) with the entry points finalPixel, shadeBumped and shadeLuminance;
// with files, every function is an entry point unless --entry says otherwise. Programs are
// loaded as the renderer's shaders are: float literals, real = float, integer literals
// widened to float first, the maths library's external functions callable.

#include "BenchData.h"
#include "EntryPoints.h"
#include "sorvel/BaseException.h"
#include "sorvel/LangParser.h"
#include "sorvel/Lexer.h"
#include "sorvel/MathsExternalFunctions.h"
#include "sorvel/VirtualMachine.h"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

using namespace Sorvel;

extern const char* const sorvel_bench_program; // the text of sorvel_bench_program.svl

namespace
{

typedef std::chrono::steady_clock Clock;

double millisecondsSince(Clock::time_point start)
{
	return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Lexes and parses every buffer as the machine does; returns the number of top-level items.
size_t parseAll(const VMArgs& args)
{
	LangParser parser(args.floating_point_literals_default_to_double, args.real_is_double);
	std::map<std::string, StructureTypeRef> named_structures;
	std::vector<StructureTypeRef> structures;
	int order_num = 0;
	size_t num_items = 0;
	for(const SourceBufferRef& buffer : args.source_buffers)
	{
		std::vector<TokenBaseRef> tokens;
		Lexer::tokenise(buffer, tokens);
		BufferRootRef root = parser.parseSourceBuffer(tokens, buffer, true, named_structures, structures, order_num);
		num_items += root->top_level_defs.size();
	}
	return num_items;
}

// GGX normal distribution for cos(theta_m) c and alpha squared a2.
__attribute__((noinline)) float ggxCpp(float c, float a2)
{
	const float d = c * c * (a2 - 1.0f) + 1.0f;
	return a2 / (3.14159265f * d * d);
}

const char* const ggx_sorvel = "def ggx(float c, float a2) float : let d = c * c * (a2 - 1.0f) + 1.0f in a2 / (3.14159265f * d * d)\n";

typedef float (*KernelFunc)(float, float);

// ns per call of f over the inputs, best of a few passes; sum keeps the calls alive.
double nsPerCall(KernelFunc f, const std::vector<float>& c, const std::vector<float>& a2, double& sum)
{
	double best = 1e30;
	for(int pass = 0; pass < 5; ++pass)
	{
		const Clock::time_point start = Clock::now();
		float s = 0;
		for(size_t i = 0; i < c.size(); ++i)
			s += f(c[i], a2[i]);
		best = std::min(best, std::chrono::duration<double, std::nano>(Clock::now() - start).count() / (double)c.size());
		sum += s;
	}
	return best;
}

void kernelBench()
{
	VMArgs args;
	args.floating_point_literals_default_to_double = false;
	args.real_is_double = false;
	args.source_buffers.push_back(new SourceBuffer("ggx", ggx_sorvel));
	const FunctionSignature sig("ggx", { new Float(), new Float() });
	args.entry_point_sigs = { sig };
	const Clock::time_point build_start = Clock::now();
	VirtualMachine vm(args);
	const double build_ms = millisecondsSince(build_start);
	// Built through the whole pass pipeline, inlining included.
	std::printf("kernel machine: simplification %.3f ms, IR build %.3f ms, optimisation %.3f ms, machine code %.3f ms, total %.3f ms\n",
		1e3 * vm.getSimplificationSeconds(), 1e3 * vm.getNativeCodeTimes().ir_build, 1e3 * vm.getNativeCodeTimes().optimisation,
		1e3 * vm.getNativeCodeTimes().machine_code, build_ms);
	volatile KernelFunc sorvel_f = (KernelFunc)vm.getNativeFunctionPointer(sig);
	volatile KernelFunc cpp_f = ggxCpp; // both called through a pointer

	const size_t n = size_t(1) << 22;
	std::vector<float> c(n), a2(n);
	uint32_t state = 12345u; // fixed inputs
	for(size_t i = 0; i < n; ++i)
	{
		state = state * 1664525u + 1013904223u;
		c[i] = (float)(state >> 8) * (1.0f / 16777216.0f);
		state = state * 1664525u + 1013904223u;
		// alpha^2 from 0.05: near c = 1, d comes close to alpha^2 by cancellation, so float
		// roundings grow by about 1 / alpha^2 (and differ between a build that contracts to
		// fused multiply-adds and one that does not).
		a2[i] = 0.05f + 0.95f * (float)(state >> 8) * (1.0f / 16777216.0f);
	}
	// Agreement in ulps of the float result: Sorvel vs C++, and each vs a double reference.
	double max_ulps_between = 0, max_ulps_sorvel = 0, max_ulps_cpp = 0;
	for(size_t i = 0; i < n; ++i)
	{
		const float x = sorvel_f(c[i], a2[i]), y = cpp_f(c[i], a2[i]);
		const double cd = c[i], ad = a2[i], d = cd * cd * (ad - 1.0) + 1.0;
		const double ref = ad / (3.14159265 * d * d);
		const double ulp = std::nextafter((float)ref, std::numeric_limits<float>::infinity()) - (float)ref;
		max_ulps_between = std::max(max_ulps_between, std::fabs((double)x - y) / ulp);
		max_ulps_sorvel = std::max(max_ulps_sorvel, std::fabs(x - ref) / ulp);
		max_ulps_cpp = std::max(max_ulps_cpp, std::fabs(y - ref) / ulp);
	}
	double sum = 0;
	const double sorvel_ns = nsPerCall(sorvel_f, c, a2, sum);
	const double cpp_ns = nsPerCall(cpp_f, c, a2, sum);
	std::printf("kernel ggx over %zu inputs (checksum %g): max difference %.2f ulps; vs double: Sorvel %.2f ulps, C++ %.2f ulps\n", n, sum,
		max_ulps_between, max_ulps_sorvel, max_ulps_cpp);
	std::printf("  Sorvel:  %8.3f ns/call\n  C++:     %8.3f ns/call\n  ratio:   %8.3f\n", sorvel_ns, cpp_ns, sorvel_ns / cpp_ns);
}

size_t countLines(const std::string& s)
{
	return (size_t)std::count(s.begin(), s.end(), '\n') + (!s.empty() && s.back() != '\n');
}

} // namespace

int main(int argc, char** argv)
{
	int runs = 21;
	std::vector<std::string> entry_patterns;
	std::vector<std::string> paths;
	for(int i = 1; i < argc; ++i)
	{
		const std::string arg = argv[i];
		if(arg == "--runs" && i + 1 < argc)
			runs = std::max(1, std::atoi(argv[++i]));
		else if(arg == "--entry" && i + 1 < argc)
			entry_patterns.push_back(argv[++i]);
		else if(arg == "--help" || arg == "-h")
		{
			std::cout << "Usage: sorvel_bench [--runs N] [--entry PATTERN]... [file...]\n";
			return 0;
		}
		else
			paths.push_back(arg);
	}

	VMArgs args;
	args.build_llvm_code = false;
	args.floating_point_literals_default_to_double = false;
	args.real_is_double = false;
	args.try_coerce_int_to_double_first = false;
	addMathExternalFunctions(args.external_functions);

	try
	{
		if(paths.empty())
		{
			args.source_buffers.push_back(new SourceBuffer("sorvel_bench_program.svl", sorvel_bench_program));
			if(entry_patterns.empty())
				entry_patterns = { "finalPixel", "shadeBumped", "shadeLuminance" };
		}
		for(const std::string& path : paths)
			args.source_buffers.push_back(SourceBuffer::loadFromDisk(path));
		if(entry_patterns.empty())
			entry_patterns.push_back("*");

		std::vector<std::string> unmatched;
		args.entry_point_sigs = SorvelTools::findEntryPoints(args.source_buffers, args.floating_point_literals_default_to_double, args.real_is_double,
			entry_patterns, unmatched);
		for(const std::string& pattern : unmatched)
			std::cerr << "Warning: no function matches the entry point '" << pattern << "'.\n";

		size_t num_lines = 0;
		for(const SourceBufferRef& buffer : args.source_buffers)
			num_lines += countLines(buffer->source);

		std::vector<double> parse_ms, load_ms, pass_ms, simplify_ms;
		size_t num_items = 0, num_surviving = 0;
		for(int r = 0; r < runs; ++r)
		{
			Clock::time_point start = Clock::now();
			num_items = parseAll(args);
			const double parse = millisecondsSince(start);

			start = Clock::now();
			VirtualMachine vm(args);
			const double load = millisecondsSince(start);
			num_surviving = vm.getLinker().sig_to_function_map.size();
			simplify_ms.push_back(1e3 * vm.getSimplificationSeconds());

			parse_ms.push_back(parse);
			load_ms.push_back(load);
			// The machine parses too; what remains of its time is the passes.
			pass_ms.push_back(std::max(0.0, load - parse));
		}

		std::printf("program: %zu lines, %zu top-level items, %zu entry points, %zu functions after pruning\n", num_lines, num_items,
			args.entry_point_sigs.size(), num_surviving);
		std::printf("runs: %d\n", runs);
		std::printf("median lex + parse:      %10.3f ms\n", median(parse_ms));
		std::printf("median passes:           %10.3f ms\n", median(pass_ms));
		std::printf("median whole load:       %10.3f ms\n", median(load_ms));
		std::printf("median simplification:   %10.3f ms (%.1f%% of the load)\n", median(simplify_ms), 100.0 * median(simplify_ms) / std::max(1e-9, median(load_ms)));

		VirtualMachine::init();
		VMArgs native_args = args;
		native_args.build_llvm_code = true;
		std::vector<double> ir_ms, opt_ms, mc_ms, total_ms;
		try
		{
			for(int r = 0; r < runs; ++r)
			{
				const Clock::time_point start = Clock::now();
				VirtualMachine vm(native_args);
				total_ms.push_back(millisecondsSince(start));
				ir_ms.push_back(1e3 * vm.getNativeCodeTimes().ir_build);
				opt_ms.push_back(1e3 * vm.getNativeCodeTimes().optimisation);
				mc_ms.push_back(1e3 * vm.getNativeCodeTimes().machine_code);
			}
			std::printf("median IR build:         %10.3f ms\n", median(ir_ms));
			std::printf("median optimisation:     %10.3f ms\n", median(opt_ms));
			std::printf("median machine code:     %10.3f ms\n", median(mc_ms));
			std::printf("median total with code:  %10.3f ms\n", median(total_ms));
		}
		catch(BaseException& e)
		{
			std::printf("native code: not built: %s\n", e.messageWithPosition().c_str());
		}
		kernelBench();
		return 0;
	}
	catch(BaseException& e)
	{
		std::cerr << e.messageWithPosition() << "\n";
		return 1;
	}
}
