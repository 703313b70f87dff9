#include "core/Registry.h"

#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"

#include <mutex>
#include <vector>

namespace Registry
{

namespace
{

std::mutex settings_mutex;
std::string local_machine_path = "/etc/Brusk Technologies/HKEY_LOCAL_MACHINE.ini";
// Writers of one process take turns, so that two setString calls never lose one another's value.
std::mutex write_mutex;

char lowerASCII(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

bool sameName(const std::string& a, const std::string& b)
{
	if(a.size() != b.size())
		return false;
	for(size_t i = 0; i < a.size(); ++i)
		if(lowerASCII(a[i]) != lowerASCII(b[i]))
			return false;
	return true;
}

std::string trim(const std::string& s)
{
	const size_t first = s.find_first_not_of(" \t\r");
	if(first == std::string::npos)
		return std::string();
	const size_t last = s.find_last_not_of(" \t\r");
	return s.substr(first, last - first + 1);
}

std::string unescape(const std::string& s)
{
	std::string out;
	for(size_t i = 0; i < s.size(); ++i)
	{
		if(s[i] == '\\' && i + 1 < s.size())
		{
			const char next = s[i + 1];
			if(next == '\\' || next == 'n' || next == 'r')
			{
				out += next == '\\' ? '\\' : next == 'n' ? '\n' : '\r';
				++i;
				continue;
			}
		}
		out += s[i];
	}
	return out;
}

std::string escape(const std::string& s)
{
	std::string out;
	for(char c : s)
	{
		if(c == '\\')
			out += "\\\\";
		else if(c == '\n')
			out += "\\n";
		else if(c == '\r')
			out += "\\r";
		else
			out += c;
	}
	return out;
}

struct Key
{
	std::string name;
	std::vector<std::pair<std::string, std::string>> values;
};

// The keys of a hive file in file order; false when the file exists but cannot be read.
bool readHive(const std::string& path, std::vector<Key>& keys)
{
	keys.clear();
	if(!FileUtils::fileExists(path))
		return true;
	std::string text;
	try
	{
		text = FileUtils::readEntireFile(path);
	}
	catch(Veltra::Exception&)
	{
		return false;
	}
	size_t start = 0;
	while(start < text.size())
	{
		size_t end = text.find('\n', start);
		if(end == std::string::npos)
			end = text.size();
		std::string line = text.substr(start, end - start);
		start = end + 1;
		if(!line.empty() && line.back() == '\r')
			line.pop_back();
		const std::string trimmed = trim(line);
		if(trimmed.empty() || trimmed[0] == '#' || trimmed[0] == ';')
			continue;
		if(trimmed[0] == '[' && trimmed.back() == ']')
		{
			keys.push_back(Key{ trim(trimmed.substr(1, trimmed.size() - 2)), {} });
			continue;
		}
		const size_t eq = line.find('=');
		if(eq == std::string::npos || keys.empty())
			continue; // not a value line, or a value outside any key
		keys.back().values.push_back({ trim(line.substr(0, eq)), unescape(line.substr(eq + 1)) });
	}
	return true;
}

} // namespace

std::string hiveFilePath(Hive hive)
{
	if(hive == LocalMachine)
	{
		std::lock_guard<std::mutex> lock(settings_mutex);
		return local_machine_path;
	}
	try
	{
		return FileUtils::join(FileUtils::join(PlatformUtils::getAppDataBaseDirectory(), "Brusk Technologies"), "HKEY_CURRENT_USER.ini");
	}
	catch(PlatformUtils::PlatformUtilsExcep&)
	{
		return std::string();
	}
}

void setLocalMachineHivePath(const std::string& path)
{
	std::lock_guard<std::mutex> lock(settings_mutex);
	local_machine_path = path;
}

namespace
{

// The keys of a hive's file: FileNotFound without a file path, AccessDenied when it cannot be read.
Status loadHive(Hive hive, std::vector<Key>& keys)
{
	const std::string path = hiveFilePath(hive);
	if(path.empty())
		return FileNotFound;
	return readHive(path, keys) ? Success : AccessDenied;
}

} // namespace

Status openKey(Hive hive, const std::string& key)
{
	std::vector<Key> keys;
	const Status loaded = loadHive(hive, keys);
	if(loaded != Success)
		return loaded;
	for(const Key& k : keys)
		if(sameName(k.name, key))
			return Success;
	return FileNotFound;
}

Status queryString(Hive hive, const std::string& key, const std::string& value_name, size_t buffer_bytes, std::string& value_out)
{
	value_out.clear();
	std::vector<Key> keys;
	const Status loaded = loadHive(hive, keys);
	if(loaded != Success)
		return loaded;
	// A key named twice in the file is one key; its first value of the name counts.
	for(const Key& k : keys)
	{
		if(!sameName(k.name, key))
			continue;
		for(const auto& v : k.values)
			if(sameName(v.first, value_name))
			{
				if(v.second.size() + 1 > buffer_bytes)
					return MoreData;
				value_out = v.second;
				return Success;
			}
	}
	return FileNotFound;
}

Status setString(Hive hive, const std::string& key, const std::string& value_name, const std::string& value)
{
	if(trim(key).empty() || trim(key) != key || key.find_first_of("[]\r\n") != std::string::npos ||
		trim(value_name) != value_name || value_name.find_first_of("=\r\n") != std::string::npos ||
		(!value_name.empty() && (value_name[0] == '#' || value_name[0] == ';' || value_name[0] == '[')))
		return InvalidParameter;
	const std::string path = hiveFilePath(hive);
	if(path.empty())
		return AccessDenied;

	std::lock_guard<std::mutex> lock(write_mutex);
	std::vector<Key> keys;
	if(!readHive(path, keys))
		return AccessDenied;
	Key* target = nullptr;
	for(Key& k : keys)
		if(sameName(k.name, key))
		{
			target = &k;
			break;
		}
	if(!target)
	{
		keys.push_back(Key{ key, {} });
		target = &keys.back();
	}
	bool replaced = false;
	for(auto& v : target->values)
		if(sameName(v.first, value_name))
		{
			v.second = value;
			replaced = true;
			break;
		}
	if(!replaced)
		target->values.push_back({ value_name, value });

	std::string text;
	for(const Key& k : keys)
	{
		text += "[" + k.name + "]\n";
		for(const auto& v : k.values)
			text += v.first + "=" + escape(v.second) + "\n";
	}
	try
	{
		FileUtils::createDirsForPath(path);
		FileUtils::writeEntireFileAtomically(path, text.data(), text.size());
	}
	catch(Veltra::Exception&)
	{
		return AccessDenied;
	}
	return Success;
}

} // namespace Registry
