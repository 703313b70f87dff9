#pragma once

#include <filesystem>
#include <string>
#include <vector>

// What a host's SDK directory holds, for tests that load the built SDK library: the library
// under the names given (each a link to the built file) and links to the resources the library
// reads from its directory (data, default settings, the overlay font) beside it in build/bin.
// with_data false leaves out "data", so the library's start fails.
inline void makeSDKFolder(const std::string& dir, const std::string& built_library, const std::vector<std::string>& library_names,
	bool with_data = true)
{
	namespace fs = std::filesystem;
	fs::create_directories(dir);
	for(const std::string& name : library_names)
		fs::create_symlink(built_library, dir + "/" + name);
	const fs::path bin = fs::path(built_library).parent_path();
	for(const char* resource : { "data", "default_settings.xml", "font.ini", "font.png" })
		if((with_data || std::string(resource) != "data") && fs::exists(bin / resource))
			fs::create_symlink(bin / resource, dir + "/" + resource);
}
