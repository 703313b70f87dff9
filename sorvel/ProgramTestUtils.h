#pragma once

// Helpers of the language's tests: loading a program and evaluating its functions in the
// interpreter. Header-only; included by tests alone.

#include "sorvel/BaseException.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/Interpreter.h"
#include "sorvel/VirtualMachine.h"
#include <string>
#include <vector>

namespace Sorvel
{

// The message of the error loading the program stops with, or "(no error)".
inline std::string loadErrorOf(const VMArgs& args)
{
	try
	{
		VirtualMachine vm(args);
	}
	catch(Veltra::Exception& e)
	{
		return e.what();
	}
	return "(no error)";
}

// The interpreter's result of the function registered under sig, called with args.
inline ValueRef interpretFunction(const VirtualMachine& vm, const FunctionSignature& sig, const std::vector<ValueRef>& args)
{
	FunctionDefinitionRef def = vm.findMatchingFunction(sig);
	if(def.isNull())
		throw BaseException("no function " + sig.toString());
	InterpreterState state;
	state.func_args_start.push_back(0);
	state.argument_stack = args;
	return def->invoke(state);
}

} // namespace Sorvel
