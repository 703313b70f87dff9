#pragma once

// Host file names as the material file reader uses them: the suffix test, the name and
// directory parts, joining, listing one directory, listing a zip archive's entries, zip
// extraction into a directory and the running number that names unpack folders.

#include "exporters/cveltra/fakehost/Host.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fakehost
{

// Whether the file's name ends in "." and the suffix, letters in any case.
bool checkSuffix(const Filename& file, const std::string& suffix);
// The last component of the file name (empty for an empty name), and what comes before it.
Filename fileNamePart(const Filename& file);
Filename directoryPart(const Filename& file);
// The host's file test: true when the name leads to an existing entry that is not a directory
// (a preset path too).
bool fileExists(const Filename& file);
// The directory and the name joined by one separator.
Filename joinFilename(const Filename& directory, const std::string& name);
// The names of the directory's entries (files and folders, not what lies in its folders), in
// the host's order: by name. Empty when the directory cannot be read.
std::vector<std::string> listDirectoryEntries(const Filename& directory);

// One entry of a zip archive as the host's archive reader lists it: its stored name, and whether
// it is a directory or something other than a plain file or directory (a symbolic link, a device).
struct ZipEntryInfo
{
	std::string name;
	bool directory = false;
	bool special = false;
};
// The archive's entries in stored order, as the host's zip reader gives them; false when the
// archive cannot be read. Nothing is written.
bool listZipEntries(const Filename& archive, std::vector<ZipEntryInfo>& entries);

// One zip extraction as the host recorded it: the archive, the directory, and the reason of a
// refused or failed one (empty when it succeeded).
struct ZipExtraction
{
	std::string archive;
	std::string directory;
	std::string error;
};
// Extracts every entry of the zip archive into the directory (made when missing). A real host's
// extraction writes each entry where its name points, so the plug-in checks the names itself
// before it asks; the stand-in still extracts through the renderer's confined extraction (an
// entry with an absolute name, a ".." component or a link refuses the whole archive before
// anything is written), so that no test writes outside its folder. False when the archive
// cannot be extracted. Every call is recorded in zipExtractions.
bool extractZip(const Filename& archive, const Filename& directory);
std::vector<ZipExtraction>& zipExtractions();

// The host's running number: its millisecond timer, but above the number it gave last, so two
// calls in the same millisecond (or with the timer held) still differ.
uint32_t runningNumber();
// Forgets the last number given (a new host run) and the recorded extractions.
void resetArchives();

} // namespace fakehost
