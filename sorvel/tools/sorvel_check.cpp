// Loads Sorvel programs into a virtual machine and prints what survives the passes, or the
// first error with its position.
// Usage: sorvel_check [options] file...    ("-" reads standard input)
//   --entry PATTERN     an entry point: a function name, a signature such as "f(float, int)",
//                       or "*" for every function; may be repeated (default "main")
//   --float-literals    a real literal without suffix is a float (default: double)
//   --real-is-float     the type name real means float (default: double)
//   --int-to-float-first  widen integer literal arguments to float before double
//   --unsafe            skip the bounds proofs (the files are taken as the program's own code)
//   --no-folding        skip constant folding
//   --opencl            load for the OpenCL target
//   --maths             make the maths library's external functions callable
//   --tree              print the syntax trees instead of source text
//   --run               evaluate the entry points without arguments in the interpreter,
//                       printing each let's first value (indented by call depth) and the result
// Exit status: 0 loaded, 1 the program has an error, 2 wrong usage or unreadable file.

#include "EntryPoints.h"
#include "sorvel/BaseException.h"
#include "sorvel/Interpreter.h"
#include "sorvel/MathsExternalFunctions.h"
#include "sorvel/VirtualMachine.h"
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

using namespace Sorvel;

static const char* usage = "Usage: sorvel_check [--entry PATTERN]... [--float-literals] [--real-is-float] [--int-to-float-first] [--unsafe] [--no-folding] [--opencl] [--maths] [--tree] [--run] file...\n";

// Value text for the user: integers and booleans as numbers and words, the rest as the
// interpreter writes them.
static std::string valueText(const ValueRef& v)
{
	if(v->value_type == Value::ValueType_Int)
		return std::to_string(static_cast<const IntValue*>(v.getPointer())->value);
	if(v->value_type == Value::ValueType_Bool)
		return static_cast<const BoolValue*>(v.getPointer())->value ? "true" : "false";
	return v->toString();
}

int main(int argc, char** argv)
{
	VMArgs args;
	args.build_llvm_code = false;
	std::vector<std::string> entry_patterns;
	std::vector<std::string> paths;
	bool print_tree = false;
	bool maths = false;
	bool run = false;

	for(int i = 1; i < argc; ++i)
	{
		const std::string arg = argv[i];
		if(arg == "--entry")
		{
			if(i + 1 >= argc)
			{
				std::cerr << "--entry needs a function name or signature.\n" << usage;
				return 2;
			}
			entry_patterns.push_back(argv[++i]);
		}
		else if(arg == "--float-literals")
			args.floating_point_literals_default_to_double = false;
		else if(arg == "--real-is-float")
			args.real_is_double = false;
		else if(arg == "--int-to-float-first")
			args.try_coerce_int_to_double_first = false;
		else if(arg == "--unsafe")
			args.allow_unsafe_operations = true;
		else if(arg == "--no-folding")
			args.do_constant_folding = false;
		else if(arg == "--opencl")
			args.opencl_target = true;
		else if(arg == "--maths")
			maths = true;
		else if(arg == "--tree")
			print_tree = true;
		else if(arg == "--run")
			run = true;
		else if(arg == "--help" || arg == "-h")
		{
			std::cout << usage;
			return 0;
		}
		else if(arg.size() > 1 && arg[0] == '-' && arg != "-")
		{
			std::cerr << "Unknown option '" << arg << "'.\n" << usage;
			return 2;
		}
		else
			paths.push_back(arg);
	}
	if(paths.empty())
	{
		std::cerr << usage;
		return 2;
	}
	if(entry_patterns.empty())
		entry_patterns.push_back("main");

	for(const std::string& path : paths)
	{
		try
		{
			if(path == "-")
				args.source_buffers.push_back(new SourceBuffer("stdin", std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>())));
			else
				args.source_buffers.push_back(SourceBuffer::loadFromDisk(path));
			// The developer names the files to check: with --unsafe they stand for code
			// shipped with the program, whose proofs may be skipped.
			args.source_buffers.back()->shipped_with_program = args.allow_unsafe_operations;
		}
		catch(BaseException& e)
		{
			std::cerr << e.what() << "\n";
			return 2;
		}
	}
	if(maths)
		addMathExternalFunctions(args.external_functions);

	try
	{
		std::vector<std::string> unmatched;
		args.entry_point_sigs = SorvelTools::findEntryPoints(args.source_buffers, args.floating_point_literals_default_to_double, args.real_is_double,
			entry_patterns, unmatched);
		for(const std::string& pattern : unmatched)
			std::cerr << "Warning: no function matches the entry point '" << pattern << "'.\n";

		VirtualMachine vm(args);
		const Linker& linker = vm.getLinker();

		for(const ASTNodeRef& item : linker.top_level_defs)
		{
			// Definitions without a body (external, run-time, structure built-ins) are listed below.
			if(item->node_type_id == ASTNode::FunctionDefinitionType && item.downcastToPtr<FunctionDefinition>()->body.isNull())
				continue;
			if(print_tree)
				item->print(0, std::cout);
			else
				std::cout << item->toSourceString(0) << "\n\n";
		}
		std::cout << "Functions:\n";
		for(const auto& entry : linker.sig_to_function_map)
			std::cout << "  " << entry.first.toString() << (entry.second->body.isNull() ? " [no body]" : "") << "\n";
		if(!linker.named_constant_map.empty())
		{
			std::cout << "Named constants:\n";
			for(const ASTNodeRef& item : linker.top_level_defs)
				if(item->node_type_id == ASTNode::NamedConstantType)
					std::cout << "  " << item.downcastToPtr<NamedConstant>()->name << "\n";
		}

		if(run)
			for(const FunctionSignature& sig : args.entry_point_sigs)
			{
				FunctionDefinitionRef def = vm.findMatchingFunction(sig);
				if(def.isNull() || !def->args.empty())
					continue;
				std::cout << "Running " << sig.toString() << ":\n";
				InterpreterState state;
				state.trace = true;
				state.trace_stream = &std::cout;
				state.func_args_start.push_back(0);
				try
				{
					const ValueRef result = def->invoke(state);
					std::cout << sig.toString() << " = " << valueText(result) << "\n";
				}
				catch(BaseException& e)
				{
					std::cout << "Evaluation failed: " << e.messageWithPosition() << "\n";
				}
			}
		return 0;
	}
	catch(BaseException& e)
	{
		std::cerr << e.messageWithPosition() << "\n";
		return 1;
	}
}
