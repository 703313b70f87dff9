// Writes the stored shader code: for each plain Sorvel source, its names mangled and the
// text scrambled, into <out-dir>/<hash of the source's file name>, the file that
// NameMangling::loadStoredShaderCode reads.
// Usage: make_obs --out-dir DIR source...

#include "sorvel/NameMangling.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"
#include <iostream>
#include <map>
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

int main(int argc, char** argv)
{
	std::string out_dir;
	std::vector<std::string> sources;
	for(int i = 1; i < argc; ++i)
	{
		const std::string arg = argv[i];
		if(arg == "--out-dir" && i + 1 < argc)
			out_dir = argv[++i];
		else
			sources.push_back(arg);
	}
	if(out_dir.empty() || sources.empty())
	{
		std::cerr << "Usage: make_obs --out-dir DIR source...\n";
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
