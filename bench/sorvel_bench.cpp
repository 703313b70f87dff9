// Times the loading of a Sorvel program: lexing and parsing, and the passes that bind,
// check and prune it. Prints the median of each over the runs.
// Usage: sorvel_bench [--runs N] [--entry PATTERN]... [file...]
// Without files it loads its bundled program (structures with operators, vector maths,
// lets, ifs and closures) with the entry points finalPixel, shadeBumped and shadeLuminance;
// with files, every function is an entry point unless --entry says otherwise. Programs are
// loaded as the renderer's shaders are: float literals, real = float, integer literals
// widened to float first, the maths library's external functions callable.

#include "EntryPoints.h"
#include "sorvel/BaseException.h"
#include "sorvel/LangParser.h"
#include "sorvel/Lexer.h"
#include "sorvel/MathsExternalFunctions.h"
#include "sorvel/VirtualMachine.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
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

double median(std::vector<double> v)
{
	std::sort(v.begin(), v.end());
	const size_t n = v.size();
	return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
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

		std::vector<double> parse_ms, load_ms, pass_ms;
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
		return 0;
	}
	catch(BaseException& e)
	{
		std::cerr << e.messageWithPosition() << "\n";
		return 1;
	}
}
