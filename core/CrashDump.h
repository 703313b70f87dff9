#pragma once

#include <cstdint>
#include <string>

struct CrashDumpInfo
{
	std::string path; // empty when none was found
	uint64_t created_time = 0; // 100-ns intervals since 1 January 1601 UTC; 0 when none was found
};

// The first ".dmp" file in "<appdata_dir>/crash dumps" (in directory-listing order) created
// strictly after last_reported_time. A missing folder or unreadable file gives the empty result.
CrashDumpInfo findNewCrashDump(const std::string& appdata_dir, uint64_t last_reported_time);
