#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The settings store that installers, the plug-ins and the service manager share, kept as the
// registry keeps them on Windows: keys under a hive, string values under a key. Each hive is one
// small text file:
//   - the current user's: "Brusk Technologies/HKEY_CURRENT_USER.ini" in the application-data
//     directory ($XDG_CONFIG_HOME, else ~/.config);
//   - the machine's: a path that is a setting (setLocalMachineHivePath).
//
// The file is UTF-8, one item a line:
//   [Software\Brusk Technologies\Veltra Renderer]
//   InstallDirectory=/opt/veltra
// A line "[<key>]" opens a key; "<name>=<text>" is a string value of the key above it (the
// first '=' ends the name). Blank lines and lines starting with '#' or ';' are skipped. Key and
// value names compare without regard to ASCII letter case, as the registry's do. In a value
// "\\" stands for a backslash, "\n" for a line feed and "\r" for a carriage return; any other
// backslash is kept as it stands (so "C:\Veltra" written by hand reads back unchanged).
//
// Results are the registry's status codes. Safe to call from any thread.
namespace Registry
{

enum Status : int32_t
{
	Success = 0,
	FileNotFound = 2, // no hive file, no such key or no such value
	AccessDenied = 5, // the hive file cannot be read or written
	InvalidParameter = 87, // a name the file form cannot hold
	MoreData = 234 // the value does not fit the reader's buffer
};

enum Hive
{
	CurrentUser,
	LocalMachine
};

// The file that holds the hive; empty for the current user when the application-data
// directory is unknown (no XDG_CONFIG_HOME and no home directory).
std::string hiveFilePath(Hive hive);

// The machine hive's file; by default "/etc/Brusk Technologies/HKEY_LOCAL_MACHINE.ini".
void setLocalMachineHivePath(const std::string& path);

// Whether the key can be opened for reading: Success, FileNotFound (no hive file or no such
// key) or AccessDenied. The file is only read.
Status openKey(Hive hive, const std::string& key);

// Reads the string value value_name of key. buffer_bytes is the reader's buffer, which must hold
// the UTF-8 text with a terminating NUL: a longer value gives MoreData. value_out is empty
// unless the result is Success. The file is only read.
Status queryString(Hive hive, const std::string& key, const std::string& value_name, size_t buffer_bytes, std::string& value_out);

// Stores a string value, making the file, its directory and the key when missing. The file is
// replaced only once complete. InvalidParameter for an empty key or names holding a line break,
// a '[' or ']' in a key, or a '=' in a value name.
Status setString(Hive hive, const std::string& key, const std::string& value_name, const std::string& value);

} // namespace Registry
