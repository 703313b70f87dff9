#pragma once

#include "sorvel/TraversalContext.h"
#include <set>
#include <string>

// The one naming rule of the stock shader code: which Sorvel names stay as written and
// how every other name becomes a mangled name, applied to source text, plus the reader of
// the stored (mangled and scrambled) shader files under data/obs.
class NameMangling
{
public:
	// Enabled, e-digit names kept, the reserved names inserted.
	NameMangling();

	// Inserts the built-in, operator, external and GPU-interface names that are never
	// mangled.
	void addReservedNames();

	// 'l' followed by 32 characters 'l' (bit set) or '1' (bit clear), bit 0 first, from the
	// low 32 bits of the name's XXH64 hash. Stable across runs and builds.
	static std::string mangledFunctionName(const std::string& name);

	// The name as the rule maps it (first step that applies): disabled -> unchanged;
	// reserved -> unchanged; 'e' then decimal digits -> unchanged (when kept); shorter than
	// five characters -> mangled; starting with "tuple" -> unchanged; else mangled.
	std::string mapName(const std::string& name) const;

	// The program with its function, argument, variable, let, constant, structure and
	// field names mapped, printed back as source. Structure definitions come first; the
	// constructors and accessors the parser generates are not written. Lexer, parser and
	// pass errors become Veltra::Exception with the error's position text.
	std::string mangleFunctionNames(const std::string& source) const;

	// Replaces the mangled whole OpenCL C names of the stored GPU support functions by the
	// mangled Sorvel name, '_' and the argument-type text, the name the OpenCL C emitter
	// gives those functions.
	static std::string fixUpOpenCLFunctionNames(const std::string& text);

	// The text of the stored source called name: base_dir + "/data/obs/" + the upper-case
	// hexadecimal hash of name. Throws Veltra::Exception.
	static std::string loadStoredShaderCode(const std::string& base_dir, const std::string& name);

	// The file name (hash of name) under data/obs of the stored source called name.
	static std::string storedFileName(const std::string& name);

	// The descrambled text of one stored file. Throws Veltra::Exception for a file that
	// cannot be read, whose length is not a multiple of 4, or that does not decode.
	static std::string readStoredFile(const std::string& path);
	// The descrambled text of the bytes of a stored file already read (path names it in errors).
	static std::string decodeStoredBytes(const std::string& path, const std::string& bytes);

	bool enabled;
	std::set<std::string> reserved_names;
	int keep_e_digit_names; // 1: names made of 'e' and decimal digits stay unchanged
};

// Maps the names held by function definitions, calls, variables, lets and named constants
// through a NameMangling, in place.
class RenamerVisitor : public Sorvel::ASTNodeVisitor
{
public:
	explicit RenamerVisitor(const NameMangling* mangling_) : mangling(mangling_) {}

	virtual void visit(Sorvel::ASTNode& node, Sorvel::TraversalContext& context) override;

	const NameMangling* mangling; // not owned
};
