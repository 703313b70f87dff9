#include "exporters/cveltra/fakehost/HostArchives.h"

#include "exporters/cveltra/fakehost/HostFiles.h"

#include "scene_io/VeltraScenePacker.h"
#include "core/Exception.h"
#include "core/FileUtils.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include <sys/stat.h>

namespace fakehost
{

namespace
{

std::mutex archive_mutex;
std::vector<ZipExtraction> extractions;
bool numbered = false;
uint32_t last_number = 0;

} // namespace

bool checkSuffix(const Filename& file, const std::string& suffix)
{
	const std::string& p = file.path;
	if(suffix.empty() || p.size() < suffix.size() + 1 || p[p.size() - suffix.size() - 1] != '.')
		return false;
	return std::equal(suffix.begin(), suffix.end(), p.end() - (std::ptrdiff_t)suffix.size(),
		[](char a, char b) { return std::tolower((unsigned char)a) == std::tolower((unsigned char)b); });
}

Filename fileNamePart(const Filename& file)
{
	return Filename{ FileUtils::getFilename(file.path) };
}

Filename directoryPart(const Filename& file)
{
	return Filename{ FileUtils::getDirectory(file.path) };
}

bool fileExists(const Filename& file)
{
	const std::string p = hostFileSystemPath(file.path);
	struct stat st;
	return !p.empty() && ::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

Filename joinFilename(const Filename& directory, const std::string& name)
{
	return Filename{ FileUtils::join(directory.path, name) };
}

std::vector<std::string> listDirectoryEntries(const Filename& directory)
{
	std::vector<std::string> names;
	try
	{
		names = FileUtils::listDirectory(directory.path);
	}
	catch(const Veltra::Exception&)
	{
		return {};
	}
	names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& n) { return n == "." || n == ".."; }), names.end());
	std::sort(names.begin(), names.end());
	return names;
}

bool listZipEntries(const Filename& archive, std::vector<ZipEntryInfo>& entries)
{
	entries.clear();
	const std::string path = hostFileSystemPath(archive.path);
	unzFile uf = path.empty() ? nullptr : unzOpen64(path.c_str());
	if(!uf)
		return false;
	std::vector<char> name(0x10000 + 1);
	int err = unzGoToFirstFile(uf);
	while(err == UNZ_OK)
	{
		unz_file_info64 info;
		if(unzGetCurrentFileInfo64(uf, &info, name.data(), (uLong)(name.size() - 1), nullptr, 0, nullptr, 0) != UNZ_OK)
			break;
		ZipEntryInfo entry;
		entry.name.assign(name.data(), std::min<size_t>(info.size_filename, name.size() - 1));
		entry.directory = !entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\');
		// Archives made on Unix keep the file type in the upper half of the external attributes.
		if(((info.version >> 8) & 0xFF) == 3)
		{
			const unsigned type = (unsigned)(info.external_fa >> 16) & 0170000u;
			entry.directory = entry.directory || type == 0040000u;
			entry.special = type != 0 && type != 0040000u && type != 0100000u;
		}
		entries.push_back(entry);
		err = unzGoToNextFile(uf);
	}
	unzClose(uf);
	if(err != UNZ_END_OF_LIST_OF_FILE)
	{
		entries.clear();
		return false;
	}
	return true;
}

bool extractZip(const Filename& archive, const Filename& directory)
{
	ZipExtraction record{ archive.path, directory.path, std::string() };
	try
	{
		VeltraScenePacker::extractZip(archive.path, directory.path);
	}
	catch(const Veltra::Exception& e)
	{
		record.error = e.what();
	}
	catch(const std::exception& e)
	{
		record.error = e.what();
	}
	if(record.error.empty() && !FileUtils::isDirectory(directory.path))
		record.error = "No directory was made.";
	const bool ok = record.error.empty();
	std::lock_guard<std::mutex> lock(archive_mutex);
	extractions.push_back(record);
	return ok;
}

std::vector<ZipExtraction>& zipExtractions()
{
	return extractions;
}

uint32_t runningNumber()
{
	const uint32_t now = timerMilliseconds();
	std::lock_guard<std::mutex> lock(archive_mutex);
	last_number = numbered && now <= last_number ? last_number + 1 : now;
	numbered = true;
	return last_number;
}

void resetArchives()
{
	std::lock_guard<std::mutex> lock(archive_mutex);
	numbered = false;
	last_number = 0;
	extractions.clear();
}

} // namespace fakehost
