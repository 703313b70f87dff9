#pragma once

#include <string>

// Who may change what a path names. The service and its manager run what their records and
// settings name: a file or folder that someone else could change, or a folder above it in which
// someone else could put another in its place, would let them choose what runs.
namespace ServiceControl
{

struct PathCheck
{
	enum Outcome
	{
		Passed,
		Unreadable, // the path or a folder above it cannot be looked at (error: the system's reason)
		Refused // problem says why
	};
	Outcome outcome = Passed;
	int error = 0;
	std::string problem; // one sentence naming the path or folder at fault and what is wrong

	bool passed() const { return outcome == Passed; }
};

// A path passes when it is absolute and every entry the system meets resolving it belongs to root
// or to this process's user and may be written by no one but its owner: the object itself, every
// folder on the way to it, and every symbolic link on the way (whose folder decides who may
// replace it) with the folders on the way to its target. A folder on the way that others may
// write passes when its sticky bit is set (as /tmp): there only an entry's owner may remove or
// rename it, and the entry below it is checked in turn.
//
// what names the path in the sentence ("the install directory").
PathCheck checkOwnerOnlyPath(const std::string& path, const std::string& what);

// The canonical form of a path (symbolic links, ".", ".." and doubled separators resolved);
// empty, with errno set, when it does not exist or cannot be looked at.
std::string canonicalPath(const std::string& path);

} // namespace ServiceControl
