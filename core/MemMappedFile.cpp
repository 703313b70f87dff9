#include "core/MemMappedFile.h"

#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

MemMappedFile::MemMappedFile(const std::string& path)
:	file_handle(-1),
	data(nullptr),
	size(0)
{
	// O_NONBLOCK so that opening a FIFO by mistake cannot hang; it does nothing for files.
	file_handle = ::open(FileUtils::toOSPath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
	if(file_handle == -1)
		throw Veltra::Exception("Failed to open file '" + path + "': " + PlatformUtils::getLastErrorString());

	struct stat st;
	if(::fstat(file_handle, &st) != 0)
	{
		const std::string err = PlatformUtils::getLastErrorString();
		::close(file_handle);
		file_handle = -1;
		throw Veltra::Exception("GetFileSizeEx failed: " + err);
	}

	// A directory opens fine here but is no file to read.
	if(S_ISDIR(st.st_mode))
	{
		::close(file_handle);
		file_handle = -1;
		throw Veltra::Exception("Failed to open file '" + path + "': " + PlatformUtils::getErrorStringForCode(EISDIR));
	}
	// A FIFO or device would give no size, or block the reader until someone writes to it.
	if(!S_ISREG(st.st_mode))
	{
		::close(file_handle);
		file_handle = -1;
		throw Veltra::Exception("Failed to open file '" + path + "': " + FileUtils::NOT_A_REGULAR_FILE_TEXT);
	}

	size = (uint64_t)st.st_size;
	if(size == 0)
		return;

	void* view = ::mmap(nullptr, (size_t)size, PROT_READ, MAP_SHARED, file_handle, 0);
	if(view == MAP_FAILED)
	{
		const std::string err = PlatformUtils::getLastErrorString();
		::close(file_handle);
		file_handle = -1;
		size = 0;
		throw Veltra::Exception("MapViewOfFile failed: " + err);
	}
	data = view;
}

MemMappedFile::~MemMappedFile()
{
	if(data)
		::munmap(const_cast<void*>(data), (size_t)size);
	if(file_handle != -1)
		::close(file_handle);
}
