#include "sorvel/VirtualMachine.h"
#include <gtest/gtest.h>
#include <iostream>
#include "sorvel/BaseException.h"
using namespace Sorvel;
TEST(OpenCLProgram, Explore)
{
	const char* src = getenv("SRC");
	VMArgs args;
	args.build_llvm_code = false;
	args.emit_comments = getenv("COMMENTS") != nullptr;
	args.source_buffers.push_back(new SourceBuffer("buf", src));
	if(getenv("ENTRY")) args.entry_point_sigs.push_back(FunctionSignature("f", {new Float()}));
	try { VirtualMachine vm(args);
	OpenCLProgramText t = vm.buildOpenCLCode({});
	std::cout << "TYPEDEFS[[" << t.type_defs_text << "]]\nCODE[[" << t.code_text << "]]\n"; } catch(BaseException& e) { std::cout << e.messageWithPosition() << "\n"; }
}
