/*
 * Sets up the state that one OpenCL C emission carries and turns program names into text the
 * target language accepts. The constructor starts with empty code buffers and builds the
 * reserved-word set, which mapOpenCLCVarName then consults by exact match. makeSafeIdentifier
 * needs no state: it replaces characters one for one, so the length of the text stays the same.
 */
#include "sorvel/OpenCLEmit.h"

namespace Sorvel
{

EmitOpenCLCodeParams::EmitOpenCLCodeParams()
:	next_unique_id(0), emit_comments(false), emit_bounds_asserts(false), max_iterate_iterations(2147483647)
{
	static const char* const words[] = {
		"__OPENCL_VERSION__", "__FILE__", "__LINE__", "auto", "enum", "break", "extern", "case", "float", "char", "for", "const", "goto",
		"continue", "if", "default", "inline", "do", "int", "double", "long", "else", "register", "restrict", "return", "short", "signed",
		"sizeof", "static", "struct", "switch", "typedef", "union", "unsigned", "void", "volatile", "while",
		"_Bool", "_Complex", "_Imaginary", "half", "complex", "imaginary", "image2d_t", "image3d_t", "image2d_array_t", "image1d_t",
		"image1d_buffer_t", "image1d_array_t", "image2d_depth_t", "image2d_array_depth_t", "sampler_t", "queue_t", "ndrange_t",
		"clk_event_t", "reserve_id_t", "event_t", "cl_mem_fence_flags",
		"__global", "global", "__local", "local", "__constant", "constant", "__private", "private", "__kernel", "kernel",
		"__read_only", "read_only", "__write_only", "write_only", "__read_write", "read_write", "uniform", "pipe"
	};
	for(const char* w : words)
		reserved_words.insert(w);

	static const char* const vector_bases[] = { "char", "uchar", "short", "ushort", "int", "uint", "long", "ulong", "float", "double" };
	static const char* const widths[] = { "2", "3", "4", "8", "16" };
	// Vector type names are formed from base and width, so "float" and "4" reserve "float4"; ten
	// bases and five widths add 50 names.
	for(const char* base : vector_bases)
		for(const char* width : widths)
			reserved_words.insert(std::string(base) + width);
}

std::string mapOpenCLCVarName(const std::unordered_set<std::string>& reserved_words, const std::string& name)
{
	// The match is case-sensitive: "global" becomes "global_MODIFIED_", while "Global" is returned
	// unchanged.
	return reserved_words.count(name) ? name + "_MODIFIED_" : name;
}

std::string makeSafeIdentifier(const std::string& s)
{
	std::string out = s;
	for(char& c : out)
		if(!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
			c = '_';
	return out;
}

} // namespace Sorvel
