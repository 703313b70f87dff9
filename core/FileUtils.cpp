#include "core/FileUtils.h"

#include "core/Exception.h"
#include "core/MemMappedFile.h"
#include "core/PlatformUtils.h"
#include "core/StopSignals.h"
#include "core/StringUtils.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace FileUtils
{

namespace
{

inline bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Names of every entry of a directory given in the system's form, "." and ".." included, in
// the order the system returns them. dir is the path named in the message.
std::vector<std::string> readDirectoryNames(const std::string& os_dir, const std::string& dir)
{
	DIR* d = ::opendir(os_dir.c_str());
	if(!d)
		throw FileUtilsExcep("Failed to open dir '" + dir + "': " + PlatformUtils::getLastErrorString());
	std::vector<std::string> names;
	while(const struct dirent* entry = ::readdir(d))
		names.push_back(entry->d_name);
	::closedir(d);
	return names;
}

bool isPathAbsolute(const std::string& p)
{
	return (p.size() >= 2 && p[1] == ':') || (!p.empty() && isSeparator(p[0]));
}

} // namespace

//----------------------------------------------------------------------------------------
// Path text operations
//----------------------------------------------------------------------------------------

std::string join(const std::string& dir, const std::string& path)
{
	if(dir.empty() || isPathAbsolute(path))
		return path;
	return dir + "/" + path;
}

std::string getDirectory(const std::string& path)
{
	const size_t pos = path.find_last_of("/\\");
	if(pos == std::string::npos)
		return std::string();
	return path.substr(0, pos);
}

std::string getFilename(const std::string& path)
{
	const size_t pos = path.find_last_of("/\\");
	if(pos == std::string::npos)
		return path;
	return path.substr(pos + 1);
}

std::vector<std::string> getDirectoriesFromPath(const std::string& path)
{
	// Every piece that a separator ends; the last piece (the file name) is not one of them.
	std::vector<std::string> dirs = StringUtils::split(toOSPath(path), '/');
	dirs.pop_back();
	return dirs;
}

std::vector<std::string> getPathComponents(const std::string& path)
{
	std::vector<std::string> components;
	for(std::string& piece : StringUtils::split(toOSPath(path), '/'))
		if(!piece.empty())
			components.push_back(std::move(piece));
	return components;
}

std::vector<std::string> getNormalisedPathComponents(const std::string& path)
{
	std::vector<std::string> result;
	for(const std::string& c : getPathComponents(path))
	{
		if(c == ".")
			continue;
		if(c == "..")
		{
			if(result.empty())
				throw FileUtilsExcep("Invalid path to dir: '" + path + "'");
			result.pop_back();
		}
		else
			result.push_back(c);
	}
	return result;
}

std::string getRelativePath(const std::string& dir_path, const std::string& path_b)
{
	if(dir_path.empty())
		throw FileUtilsExcep("Invalid dir path: is empty.");
	if(!isPathAbsolute(path_b))
		return path_b;

	const std::vector<std::string> a = getNormalisedPathComponents(dir_path);
	const std::vector<std::string> b = getNormalisedPathComponents(path_b);

	size_t i = 0;
	while(i < a.size() && i < b.size() && a[i] == b[i])
		++i;

	if(i == 0 && dir_path[0] != '/')
		throw FileUtilsExcep("paths do not share a common prefix.");
	if(i == a.size() && i == b.size())
		throw FileUtilsExcep("path_b was the same as dir_path.");

	std::vector<std::string> parts(a.size() - i, "..");
	parts.insert(parts.end(), b.begin() + i, b.end());
	return StringUtils::join(parts, "/");
}

std::string getCanonicalName(const std::string& path)
{
	const int fd = ::open(toOSPath(path).c_str(), O_PATH | O_CLOEXEC);
	if(fd == -1)
		throw FileUtilsExcep("Failed to open file while getting canonical name for file: '" + path + "': " + PlatformUtils::getLastErrorString());

	char* resolved = ::realpath(toOSPath(path).c_str(), nullptr);
	if(!resolved)
	{
		const std::string err = PlatformUtils::getLastErrorString();
		::close(fd);
		throw FileUtilsExcep("Failed to get canonical name for file '" + path + "': " + err);
	}
	std::string result(resolved);
	std::free(resolved);
	::close(fd);
	return result;
}

std::string getCanonicalOSPath(const std::string& path)
{
	return getCanonicalName(toOSPath(path));
}

std::string toSafeFilename(const std::string& name)
{
	std::string result;
	result.reserve(name.size());
	for(const char c : name)
	{
		if((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
			c == ' ' || c == '_' || c == '.' || c == '(' || c == ')' || c == '-')
			result.push_back(c);
		else
			result += "_" + StringUtils::toString((int32_t)(signed char)c);
	}

	// "." and ".." name directories, and "" names nothing: none of them can be a file.
	if(result.empty())
		return "_";
	if(result == "." || result == "..")
		return result == "." ? "_46" : "_46_46";
	return result;
}

//----------------------------------------------------------------------------------------
// File operations
//----------------------------------------------------------------------------------------

std::string toOSPath(const std::string& path)
{
	std::string s = path;
	for(char& c : s)
		if(c == '\\')
			c = '/';
	return s;
}

bool fileExists(const std::string& path)
{
	struct stat st;
	return ::stat(toOSPath(path).c_str(), &st) == 0;
}

bool isDirectory(const std::string& path)
{
	struct stat st;
	return ::stat(toOSPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

const char* const NOT_A_REGULAR_FILE_TEXT = "not a regular file (a FIFO, device or socket).";

void checkNotSpecialFile(const std::string& path)
{
	struct stat st;
	if(::stat(toOSPath(path).c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
		throw FileUtilsExcep("Failed to open file '" + path + "': " + NOT_A_REGULAR_FILE_TEXT);
}

bool liesOutsideDirectories(const std::string& path, const std::vector<std::string>& dirs)
{
	std::string canonical;
	try
	{
		canonical = getCanonicalName(path);
	}
	catch(FileUtilsExcep&)
	{
		return false;
	}
	for(const std::string& dir : dirs)
	{
		try
		{
			if(isInsideDirectory(getCanonicalName(dir), canonical))
				return false;
		}
		catch(FileUtilsExcep&)
		{} // a folder that does not exist holds nothing
	}
	return true;
}

bool isSameFile(const std::string& a, const std::string& b)
{
	struct stat sa, sb;
	return ::stat(toOSPath(a).c_str(), &sa) == 0 && ::stat(toOSPath(b).c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void createDir(const std::string& path)
{
	if(::mkdir(toOSPath(path).c_str(), 0777) != 0)
		throw FileUtilsExcep("Failed to create directory '" + path + "': " + PlatformUtils::getLastErrorString());
}

void createDirUnlessPresent(const std::string& path)
{
	if(isDirectory(path))
		return;
	try
	{
		createDir(path);
	}
	catch(FileUtilsExcep&)
	{
		// Another thread or process may make the same directory between the look and the
		// make: it is there, as asked.
		if(!isDirectory(path))
			throw;
	}
}

void createDirsForPath(const std::string& path)
{
	std::string current;
	for(const std::string& piece : getDirectoriesFromPath(path))
	{
		if(piece.empty())
		{
			// A leading separator starts at the root. An empty piece elsewhere comes from a
			// doubled separator and names no directory: skip it rather than climb to the root.
			if(current.empty())
				current = "/";
			continue;
		}
		current += piece;
		if(!fileExists(current) && current.back() != ':')
			createDirUnlessPresent(current);
		current += "/";
	}
}

std::vector<std::string> listDirectory(const std::string& dir)
{
	return readDirectoryNames(toOSPath(dir), dir);
}

std::vector<std::string> listDirectoryFullPaths(const std::string& dir)
{
	std::vector<std::string> paths;
	for(const std::string& name : listDirectory(dir))
		if(name != "." && name != "..")
			paths.push_back(join(dir, name));
	return paths;
}

std::vector<std::string> listFilesWithExtension(const std::string& dir, const std::string& extension)
{
	std::vector<std::string> paths;
	for(const std::string& name : listDirectory(dir))
		if(name != "." && name != ".." && hasExtension(name, extension))
			paths.push_back(join(dir, name));
	return paths;
}

void readEntireFileToString(const std::string& path, std::string& s_out)
{
	try
	{
		MemMappedFile file(path);
		s_out.resize((size_t)file.size);
		if(file.size > 0)
			std::memcpy(&s_out[0], file.data, (size_t)file.size);
	}
	catch(Veltra::Exception& e)
	{
		throw FileUtilsExcep("Could not open '" + path + "' for reading: " + e.what());
	}
}

std::string readEntireFile(const std::string& path)
{
	std::string s;
	readEntireFileToString(path, s);
	return s;
}

void readEntireFileToBytes(const std::string& path, std::vector<unsigned char>& bytes_out)
{
	MemMappedFile file(path);
	bytes_out.resize((size_t)file.size);
	if(file.size > 0)
		std::memcpy(bytes_out.data(), file.data, (size_t)file.size);
}

std::string readTextFile(const std::string& path)
{
	try
	{
		MemMappedFile file(path);
		const char* data = (const char*)file.data;
		const size_t size = (size_t)file.size;
		std::string s;
		s.reserve(size);
		for(size_t i = 0; i < size; ++i)
			if(!(data[i] == '\r' && i + 1 < size && data[i + 1] == '\n'))
				s.push_back(data[i]);
		return s;
	}
	catch(Veltra::Exception& e)
	{
		throw FileUtilsExcep("Could not open '" + path + "' for reading: " + e.what());
	}
}

void writeEntireFile(const std::string& path, const void* data, size_t num_bytes)
{
	std::ofstream file(toOSPath(path), std::ios::out | std::ios::binary | std::ios::trunc);
	if(!file)
		throw FileUtilsExcep("Could not open '" + path + "' for writing.");
	if(num_bytes > 0)
		file.write((const char*)data, (std::streamsize)num_bytes);
	// Close here so that a failure to write out the buffered tail is reported too.
	file.close();
	if(file.fail())
		throw FileUtilsExcep("Write to '" + path + "' failed.");
}

void writeEntireFile(const std::string& path, const std::vector<unsigned char>& data)
{
	writeEntireFile(path, data.data(), data.size());
}

void writeEntireFile(const std::string& path, const std::string& data)
{
	writeEntireFile(path, data.data(), data.size());
}

void writeEntireFileTextMode(const std::string& path, const std::string& data)
{
	writeEntireFile(path, data.data(), data.size());
}

std::string reserveTemporaryPath(const std::string& path)
{
	RemovedOnForcedStop not_kept;
	return reserveTemporaryPath(path, not_kept);
}

std::string reserveTemporaryPath(const std::string& path, RemovedOnForcedStop& removed_on_stop)
{
	const std::string first = path + "_temp";
	for(int n = 0; n < 1000; ++n)
	{
		const std::string candidate = n == 0 ? first : first + std::to_string(n);
		removed_on_stop.keep(candidate);
		const int fd = ::open(toOSPath(candidate).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
		if(fd >= 0)
		{
			::close(fd);
			return candidate;
		}
		struct stat st;
		if(errno != EEXIST || ::lstat(toOSPath(candidate).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
			return candidate; // not another writer's file: the write reports what is wrong
		removed_on_stop.clear(); // another writer's
	}
	removed_on_stop.keep(first);
	return first;
}

namespace
{

// A new empty file with a random name in dir, made exclusively (0666 less the umask, or 0600
// for a shared folder); throws FileUtilsExcep (not_created) naming target.
std::string createUniqueFile(const std::string& dir, const std::string& target, mode_t mode, RemovedOnForcedStop& removed_on_stop)
{
	std::random_device rd;
	std::mt19937_64 rng(((uint64_t)rd() << 32) ^ rd() ^ (uint64_t)::getpid());
	for(int attempt = 0; ; ++attempt)
	{
		const std::string temp_path = join(dir, "brusk" + StringUtils::toHexString(rng() & 0xFFFFFFFFull) + ".tmp");
		removed_on_stop.keep(temp_path);
		const int fd = ::open(toOSPath(temp_path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
		if(fd != -1)
		{
			::close(fd);
			return temp_path;
		}
		removed_on_stop.clear();
		if(errno != EEXIST || attempt >= 100)
			throw FileUtilsExcep("Failed to create temporary file '" + temp_path + "' for '" + target + "': " + PlatformUtils::getLastErrorString(),
				/*not_created=*/true);
	}
}

// Writes the bytes into an existing device, FIFO or socket: opened for writing as it is, never
// truncated, created or replaced. A FIFO is waited on (for a reader, then for room) without
// blocking, so that a stop request can give up an output nobody reads: once a stop is
// requested, half a second without progress ends the write with an error naming the output.
void writeIntoSpecialFile(const std::string& dest, const char* data, size_t num_bytes, const std::string& named_path)
{
	const int64_t stop_patience_ms = 500;
	const int poll_ms = 50;
	int64_t idle_ms = 0; // since the last progress, counted only once a stop is requested
	const auto waitedTooLong = [&]() {
		if(stopSignalReceived() == 0)
			return false;
		idle_ms += poll_ms;
		return idle_ms > stop_patience_ms;
	};
	const auto givenUp = [&]() {
		return FileUtilsExcep("Gave up writing to '" + named_path + "': nothing read it after the stop request.");
	};

	int fd;
	while(true)
	{
		fd = ::open(toOSPath(dest).c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
		if(fd != -1)
			break;
		if(errno == EINTR)
			continue;
		const int open_error = errno;
		const std::string reason = PlatformUtils::getLastErrorString();
		struct stat st;
		const bool fifo_without_reader = open_error == ENXIO && ::stat(toOSPath(dest).c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
		if(!fifo_without_reader)
			throw FileUtilsExcep("Failed to open '" + named_path + "' for writing: " + reason);
		if(waitedTooLong())
			throw givenUp();
		::poll(nullptr, 0, poll_ms);
	}
	size_t written = 0;
	while(written < num_bytes)
	{
		const ssize_t w = ::write(fd, data + written, num_bytes - written);
		if(w < 0)
		{
			if(errno == EINTR)
				continue;
			if(errno == EAGAIN || errno == EWOULDBLOCK)
			{
				if(waitedTooLong())
				{
					::close(fd);
					throw givenUp();
				}
				struct pollfd p = { fd, POLLOUT, 0 };
				::poll(&p, 1, poll_ms);
				continue;
			}
			const std::string reason = PlatformUtils::getLastErrorString();
			::close(fd);
			throw FileUtilsExcep("Failed to write to '" + named_path + "': " + reason);
		}
		written += (size_t)w;
		idle_ms = 0;
	}
	if(::close(fd) != 0)
		throw FileUtilsExcep("Failed to write to '" + named_path + "': " + PlatformUtils::getLastErrorString());
}

} // namespace

OutputTarget getOutputTarget(const std::string& path)
{
	OutputTarget target;
	target.path = toOSPath(path);
	target.write_in_place = false;
	struct stat st;
	if(::stat(target.path.c_str(), &st) == 0)
	{
		// What the path leads to exists: a device, FIFO or socket is opened through the path as
		// given (the system follows the links, those of /proc included); a file is replaced where
		// it lies.
		if(!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
			target.write_in_place = true;
		else if(S_ISREG(st.st_mode) && ::lstat(target.path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
		{
			if(char* resolved = ::realpath(target.path.c_str(), nullptr))
			{
				target.path = resolved;
				::free(resolved);
			}
		}
		return target;
	}
	// A link whose file does not exist yet (a chain of them too): the file is made where the
	// last link points. A loop stops where the system would stop opening it.
	for(int depth = 0; depth < 40; ++depth)
	{
		if(::lstat(target.path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
			return target;
		std::vector<char> buf((size_t)(st.st_size > 0 ? st.st_size : 4095) + 1);
		const ssize_t n = ::readlink(target.path.c_str(), buf.data(), buf.size());
		if(n <= 0 || (size_t)n >= buf.size())
			return target;
		const std::string link_text(buf.data(), (size_t)n);
		const std::string dir = getDirectory(target.path);
		target.path = (link_text[0] == '/' || dir.empty()) ? link_text : dir + "/" + link_text;
	}
	return target;
}

namespace
{
thread_local HeldSpecialFileWrites* held_special_file_writes = nullptr;
}

struct HeldSpecialFileWrites::Held
{
	Held(const std::string& dir, const OutputTarget& target_, const std::string& named_path_)
	:	target(target_), named_path(named_path_)
	{
		temp_path = createUniqueFile(dir, named_path_, 0600, removed_on_stop);
	}
	~Held() { ::unlink(toOSPath(temp_path).c_str()); }

	void send() const
	{
		const std::string contents = readEntireFile(temp_path);
		writeIntoSpecialFile(target.path, contents.data(), contents.size(), named_path);
	}

	RemovedOnForcedStop removed_on_stop;
	std::string temp_path;
	OutputTarget target;
	std::string named_path;
};

HeldSpecialFileWrites::HeldSpecialFileWrites() : previous(held_special_file_writes)
{
	held_special_file_writes = this;
}

HeldSpecialFileWrites::~HeldSpecialFileWrites()
{
	if(held_special_file_writes == this)
		held_special_file_writes = previous;
	for(Held* h : held)
		delete h;
}

void HeldSpecialFileWrites::send()
{
	if(held_special_file_writes == this)
		held_special_file_writes = previous; // from here writes go straight out again
	std::vector<Held*> to_send;
	to_send.swap(held);
	try
	{
		for(Held*& h : to_send)
		{
			h->send();
			delete h;
			h = nullptr;
		}
	}
	catch(...)
	{
		for(Held* h : to_send)
			delete h;
		throw;
	}
}

void writeOutputFile(const std::string& path, const std::function<void(const std::string& write_path)>& write,
	const std::function<void(const std::string& temp_path)>& on_failed_move)
{
	const OutputTarget target = getOutputTarget(path);
	if(target.write_in_place)
	{
		// Written whole into a private file first (the image writers seek), then sent on.
		std::unique_ptr<HeldSpecialFileWrites::Held> file(
			new HeldSpecialFileWrites::Held(PlatformUtils::getTempDirPath(), target, path));
		write(file->temp_path);
		if(held_special_file_writes)
			held_special_file_writes->held.push_back(file.release());
		else
			file->send();
		return;
	}

	// A name of its own beside the file written, so that the final rename stays on one file
	// system and another writer of the same output never writes into the same file.
	RemovedOnForcedStop removed_on_stop;
	const std::string temp_path = reserveTemporaryPath(target.path, removed_on_stop);
	try
	{
		write(temp_path);
	}
	catch(...)
	{
		::unlink(toOSPath(temp_path).c_str()); // a partly written file is of no use to anyone
		throw;
	}
	try
	{
		moveFile(temp_path, target.path);
	}
	catch(FileUtilsExcep&)
	{
		if(on_failed_move)
			on_failed_move(temp_path);
		else
			::unlink(toOSPath(temp_path).c_str());
		throw;
	}
}

void writeEntireFileAtomically(const std::string& path, const void* data, size_t num_bytes)
{
	const OutputTarget target = getOutputTarget(path);
	if(target.write_in_place)
	{
		writeIntoSpecialFile(target.path, (const char*)data, num_bytes, path);
		return;
	}
	const std::string dir = getDirectory(target.path);

	// A new file with a unique name beside the target, so that the final rename stays on
	// one file system. Created 0666 less the umask, like any other file we write.
	RemovedOnForcedStop removed_on_stop;
	const std::string temp_path = createUniqueFile(dir, path, 0666, removed_on_stop);

	// Replacing keeps the target's permissions, as an in-place rewrite would.
	struct stat target_st;
	if(::stat(target.path.c_str(), &target_st) == 0)
		::chmod(toOSPath(temp_path).c_str(), target_st.st_mode & 07777);

	try
	{
		writeEntireFile(temp_path, data, num_bytes);
	}
	catch(FileUtilsExcep&)
	{
		::unlink(toOSPath(temp_path).c_str()); // a partly written temporary file is of no use to anyone
		throw;
	}

	std::string err;
	for(int attempt = 0; attempt < 10; ++attempt)
	{
		if(::rename(toOSPath(temp_path).c_str(), target.path.c_str()) == 0)
			return;
		err = PlatformUtils::getLastErrorString();
	}
	::unlink(toOSPath(temp_path).c_str());
	throw FileUtilsExcep("Failed to replace file '" + path + "' with '" + temp_path + "': " + err);
}

namespace
{

// Copies src over dest; on failure returns false with errno set and no partial dest left.
bool copyFileContents(const std::string& src, const std::string& dest)
{
	const int in = ::open(toOSPath(src).c_str(), O_RDONLY | O_CLOEXEC);
	if(in == -1)
		return false;

	struct stat src_st;
	if(::fstat(in, &src_st) != 0)
	{
		const int e = errno;
		::close(in);
		errno = e;
		return false;
	}
	if(S_ISDIR(src_st.st_mode))
	{
		::close(in);
		errno = EISDIR;
		return false;
	}

	// Truncating the destination when it is the source itself would lose the file.
	struct stat dest_st;
	if(::stat(toOSPath(dest).c_str(), &dest_st) == 0 && dest_st.st_dev == src_st.st_dev && dest_st.st_ino == src_st.st_ino)
	{
		::close(in);
		errno = EINVAL;
		return false;
	}

	const int out = ::open(toOSPath(dest).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, src_st.st_mode & 0777);
	if(out == -1)
	{
		const int e = errno;
		::close(in);
		errno = e;
		return false;
	}

	bool ok = true;
	std::vector<char> buf(1 << 20);
	while(ok)
	{
		const ssize_t n = ::read(in, buf.data(), buf.size());
		if(n == 0)
			break;
		if(n < 0)
		{
			if(errno == EINTR)
				continue;
			ok = false;
			break;
		}
		ssize_t written = 0;
		while(written < n)
		{
			const ssize_t w = ::write(out, buf.data() + written, (size_t)(n - written));
			if(w < 0)
			{
				if(errno == EINTR)
					continue;
				ok = false;
				break;
			}
			written += w;
		}
	}
	int e = ok ? 0 : errno;
	if(::close(out) != 0 && ok)
	{
		ok = false;
		e = errno;
	}
	::close(in);
	if(!ok)
	{
		::unlink(toOSPath(dest).c_str());
		errno = e;
	}
	return ok;
}

} // namespace

void copyFile(const std::string& src, const std::string& dest)
{
	if(!copyFileContents(src, dest))
		throw FileUtilsExcep("Failed to copy file '" + src + "' to '" + dest + "': " + PlatformUtils::getLastErrorString());
}

void moveFile(const std::string& src, const std::string& dest)
{
	if(::rename(toOSPath(src).c_str(), toOSPath(dest).c_str()) == 0)
		return;

	// rename cannot cross file systems; a plain file is then copied and the source removed.
	if(errno == EXDEV)
	{
		struct stat st;
		if(::lstat(toOSPath(src).c_str(), &st) == 0 && S_ISREG(st.st_mode) && copyFileContents(src, dest) && ::unlink(toOSPath(src).c_str()) == 0)
			return;
	}
	throw FileUtilsExcep("Failed to move file '" + src + "' to '" + dest + "': " + PlatformUtils::getLastErrorString());
}

void deleteFile(const std::string& path)
{
	if(::unlink(toOSPath(path).c_str()) != 0)
		throw FileUtilsExcep("Failed to delete file '" + path + "': " + PlatformUtils::getLastErrorString());
}

void deleteEmptyDirectory(const std::string& path)
{
	if(::rmdir(toOSPath(path).c_str()) != 0)
		throw FileUtilsExcep("Failed to delete directory '" + path + "': " + PlatformUtils::getLastErrorString());
}

namespace
{

// dir is already in the system's form: entry names are used as they are, since on this
// platform a name may itself contain a '\\'.
void deleteTree(const std::string& dir)
{
	for(const std::string& name : readDirectoryNames(dir, dir))
	{
		if(name == "." || name == "..")
			continue;
		const std::string child = dir + "/" + name;
		// lstat: a symbolic link inside the tree is deleted as a file, never followed.
		struct stat st;
		if(::lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
			deleteTree(child);
		else if(::unlink(child.c_str()) != 0)
			throw FileUtilsExcep("Failed to delete file '" + child + "': " + PlatformUtils::getLastErrorString());
	}
	if(::rmdir(dir.c_str()) != 0)
		throw FileUtilsExcep("Failed to delete directory '" + dir + "': " + PlatformUtils::getLastErrorString());
}

} // namespace

void deleteDirectoryRecursive(const std::string& path)
{
	if(!isDirectory(path))
		return;

	// A link to a directory: remove the link, never what it points to.
	struct stat st;
	if(::lstat(toOSPath(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode))
	{
		deleteFile(path);
		return;
	}

	deleteTree(toOSPath(path));
}

uint64_t getFileCreatedTime(const std::string& path)
{
	const int fd = ::open(toOSPath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
	if(fd == -1)
		throw FileUtilsExcep("Failed to open file '" + path + "': " + PlatformUtils::getLastErrorString());

	struct statx stx;
	if(::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME | STATX_MTIME, &stx) != 0)
	{
		const std::string err = PlatformUtils::getLastErrorString();
		::close(fd);
		throw FileUtilsExcep("Failed to get created time for file '" + path + "': " + err);
	}
	::close(fd);

	const struct statx_timestamp& t = (stx.stx_mask & STATX_BTIME) ? stx.stx_btime : stx.stx_mtime;
	// Seconds from 1601-01-01 to 1970-01-01.
	const int64_t epoch_offset = 11644473600LL;
	return (uint64_t)(t.tv_sec + epoch_offset) * 10000000ull + t.tv_nsec / 100;
}

bool isInsideDirectory(const std::string& canonical_dir, const std::string& canonical_path)
{
	if(canonical_path == canonical_dir)
		return true;
	// The root "/" already ends with the separator.
	const std::string prefix = (!canonical_dir.empty() && canonical_dir.back() == '/') ? canonical_dir : canonical_dir + "/";
	return canonical_path.compare(0, prefix.size(), prefix) == 0;
}

std::string resolveScenePath(const ScenePathRules& rules, const std::string& path)
{
	if(!rules.confined)
		return path;

	const std::string refused = "Refusing to read '" + path + "': it lies outside the scene's directory and data/.";
	const std::string p = toOSPath(path);
	if(p.empty() || (p.size() >= 2 && p[1] == ':'))
		throw FileUtilsExcep(refused);
	for(const std::string& component : getPathComponents(p))
		if(component == "..")
			throw FileUtilsExcep(refused);

	std::vector<std::string> roots; // canonical
	for(const std::string* dir : { &rules.scene_dir, &rules.data_dir })
		if(!dir->empty() && fileExists(*dir))
			roots.push_back(getCanonicalOSPath(*dir));

	// An absolute path (a file fetched into the scene's directory, or one of data/ named in full)
	// is read only when the file it leads to lies inside.
	if(p[0] == '/')
	{
		if(fileExists(p))
		{
			const std::string canonical = getCanonicalOSPath(p);
			for(const std::string& root : roots)
				if(isInsideDirectory(root, canonical))
					return canonical;
		}
		throw FileUtilsExcep(refused);
	}

	std::vector<std::string> candidates;
	if(!rules.scene_dir.empty())
		candidates.push_back(join(rules.scene_dir, p));
	if(!rules.data_dir.empty())
	{
		candidates.push_back(join(rules.data_dir, p));
		candidates.push_back(join(getDirectory(rules.data_dir), p));
	}
	for(const std::string& candidate : candidates)
	{
		if(!fileExists(candidate))
			continue;
		const std::string canonical = getCanonicalOSPath(candidate);
		for(const std::string& root : roots)
			if(isInsideDirectory(root, canonical))
				return canonical;
		throw FileUtilsExcep(refused); // e.g. a symbolic link leading out
	}
	// Nothing there: opening the path below the scene directory fails with the reader's own
	// message, and no link can lead out of a path that does not exist.
	if(candidates.empty())
		throw FileUtilsExcep(refused);
	return candidates[0];
}

} // namespace FileUtils
