// Writes the stored shader code, scrambled so that it is not shipped as plain text.
//
// Shader-language sources: make_obs --out-dir DIR source...
//   each source with its names mangled, into DIR/<hash of the source's file name>, the file that
//   NameMangling::loadStoredShaderCode reads.
// OpenCL C: make_obs --opencl --names NAMES (--out-dir DIR --store-as NAME | --out FILE) piece...
//   the pieces joined in order into one text, in which every identifier listed in NAMES is
//   replaced by its hashed form; written to DIR/<hash of NAME> (read by name like the shader
//   sources) or to FILE (read by path).
// NAMES holds one identifier per line ('#' starts a comment line). A line "name_*" stands for
// every identifier that starts with name + "_": the part before is hashed and the rest kept.

#include "sorvel/NameMangling.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"
#include <cctype>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

static void writeStoredFile(const std::string& path, const std::string& text)
{
	if(text.size() > 0xFFFFFFF0u)
		throw Veltra::Exception("source too large to store: " + path);
	std::vector<uint32_t> words;
	StringUtils::encodeScrambledString(text.data(), (uint32_t)text.size(), words);

	// Little-endian words whatever the machine.
	std::vector<unsigned char> bytes(words.size() * 4);
	for(size_t i = 0; i < words.size(); ++i)
		for(int b = 0; b < 4; ++b)
			bytes[4 * i + b] = (unsigned char)(words[i] >> (8 * b));
	FileUtils::writeEntireFileAtomically(path, bytes.data(), bytes.size());
}

struct HashedNames
{
	std::set<std::string> whole;
	std::vector<std::string> prefixes; // "name_": hash name, keep the rest
};

static HashedNames readHashedNames(const std::string& path)
{
	HashedNames names;
	const std::string text = FileUtils::readTextFile(path);
	int line_num = 0;
	for(const std::string& raw_line : StringUtils::split(text, '\n'))
	{
		++line_num;
		const std::string line = StringUtils::stripWhitespace(raw_line);
		if(line.empty() || line[0] == '#')
			continue;
		for(char c : line)
			if(!(std::isalnum((unsigned char)c) || c == '_' || c == '*'))
				throw Veltra::Exception(path + ", line " + std::to_string(line_num) + ": '" + line + "' is not an identifier");
		if(line.size() > 2 && line.compare(line.size() - 2, 2, "_*") == 0)
			names.prefixes.push_back(line.substr(0, line.size() - 1));
		else if(line.find('*') != std::string::npos)
			throw Veltra::Exception(path + ", line " + std::to_string(line_num) + ": '*' may only follow a final '_'");
		else
			names.whole.insert(line);
	}
	return names;
}

static bool isIdentifierChar(char c) { return std::isalnum((unsigned char)c) || c == '_'; }

static std::string hashIdentifier(const HashedNames& names, const std::string& id)
{
	if(names.whole.count(id))
		return NameMangling::mangledFunctionName(id);
	for(const std::string& prefix : names.prefixes)
		if(id.size() > prefix.size() && id.compare(0, prefix.size(), prefix) == 0)
			return NameMangling::mangledFunctionName(prefix.substr(0, prefix.size() - 1)) + id.substr(prefix.size() - 1);
	return id;
}

// Every identifier of the text that the list names, hashed; comments are text like any other.
static std::string hashListedIdentifiers(const HashedNames& names, const std::string& text)
{
	std::string out;
	out.reserve(text.size());
	size_t i = 0;
	while(i < text.size())
	{
		const char c = text[i];
		const bool starts_number = std::isdigit((unsigned char)c) != 0;
		if(isIdentifierChar(c))
		{
			size_t end = i;
			while(end < text.size() && isIdentifierChar(text[end]))
				++end;
			const std::string token = text.substr(i, end - i);
			out += starts_number ? token : hashIdentifier(names, token);
			i = end;
		}
		else
			out += text[i++];
	}
	return out;
}

static int storeOpenCL(const std::string& names_path, const std::string& out_dir, const std::string& store_as, const std::string& out_file,
	const std::vector<std::string>& pieces)
{
	const HashedNames names = readHashedNames(names_path);
	std::string text;
	for(const std::string& piece : pieces)
	{
		const std::string piece_text = FileUtils::readTextFile(piece);
		text += piece_text;
		if(!piece_text.empty() && piece_text.back() != '\n')
			text += "\n";
	}
	const std::string path = out_file.empty() ? out_dir + "/" + NameMangling::storedFileName(store_as) : out_file;
	writeStoredFile(path, hashListedIdentifiers(names, text));
	return 0;
}

int main(int argc, char** argv)
{
	std::string out_dir, names_path, store_as, out_file;
	bool opencl = false;
	std::vector<std::string> sources;
	for(int i = 1; i < argc; ++i)
	{
		const std::string arg = argv[i];
		if(arg == "--out-dir" && i + 1 < argc)
			out_dir = argv[++i];
		else if(arg == "--opencl")
			opencl = true;
		else if(arg == "--names" && i + 1 < argc)
			names_path = argv[++i];
		else if(arg == "--store-as" && i + 1 < argc)
			store_as = argv[++i];
		else if(arg == "--out" && i + 1 < argc)
			out_file = argv[++i];
		else
			sources.push_back(arg);
	}

	if(opencl)
	{
		if(names_path.empty() || sources.empty() || (out_file.empty() == (out_dir.empty() || store_as.empty())))
		{
			std::cerr << "Usage: make_obs --opencl --names NAMES (--out-dir DIR --store-as NAME | --out FILE) piece...\n";
			return 2;
		}
		try
		{
			return storeOpenCL(names_path, out_dir, store_as, out_file, sources);
		}
		catch(FileUtils::FileUtilsExcep& e)
		{
			std::cerr << e.what() << "\n";
			return 1;
		}
		catch(Veltra::Exception& e)
		{
			std::cerr << e.what() << "\n";
			return 1;
		}
	}

	if(out_dir.empty() || sources.empty())
	{
		std::cerr << "Usage: make_obs --out-dir DIR source...\n"
			"       make_obs --opencl --names NAMES (--out-dir DIR --store-as NAME | --out FILE) piece...\n";
		return 2;
	}

	const NameMangling mangling;
	std::map<std::string, std::string> source_of_file; // stored file name -> source path
	for(const std::string& path : sources)
	{
		try
		{
			// Callers ask for a source by its file name.
			const std::string name = FileUtils::getFilename(path);
			const std::string file_name = NameMangling::storedFileName(name);
			const auto existing = source_of_file.find(file_name);
			if(existing != source_of_file.end())
				throw Veltra::Exception("'" + existing->second + "' and '" + path + "' would be stored in the same file " + file_name);
			source_of_file[file_name] = path;

			const std::string mangled = mangling.mangleFunctionNames(FileUtils::readTextFile(path));
			writeStoredFile(out_dir + "/" + file_name, mangled);
		}
		catch(FileUtils::FileUtilsExcep& e)
		{
			std::cerr << path << ": " << e.what() << "\n";
			return 1;
		}
		catch(Veltra::Exception& e)
		{
			std::cerr << path << ": " << e.what() << "\n";
			return 1;
		}
	}
	return 0;
}
