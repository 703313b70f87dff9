#include "core/CrashDump.h"

#include "core/FileUtils.h"

CrashDumpInfo findNewCrashDump(const std::string& appdata_dir, uint64_t last_reported_time)
{
	try
	{
		const std::string dir = FileUtils::join(appdata_dir, "crash dumps");
		for(const std::string& path : FileUtils::listFilesWithExtension(dir, "dmp"))
		{
			const uint64_t created = FileUtils::getFileCreatedTime(path);
			if(created > last_reported_time)
			{
				CrashDumpInfo info;
				info.path = path;
				info.created_time = created;
				return info;
			}
		}
	}
	catch(FileUtils::FileUtilsExcep&)
	{
		// No folder yet, or an unreadable file: nothing to report.
	}
	return CrashDumpInfo();
}
