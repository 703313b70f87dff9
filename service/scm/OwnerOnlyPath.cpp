#include "service/scm/OwnerOnlyPath.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ServiceControl
{

namespace
{

// The system's own limit on symbolic links met in one resolution.
constexpr int MAX_LINKS = 40;

std::string capitalised(const std::string& text)
{
	std::string s = text;
	if(!s.empty() && s[0] >= 'a' && s[0] <= 'z')
		s[0] = (char)(s[0] - 'a' + 'A');
	return s;
}

std::string joined(const std::string& dir, const std::string& name) { return dir == "/" ? "/" + name : dir + "/" + name; }

std::string parentOf(const std::string& dir)
{
	const size_t slash = dir.rfind('/');
	return slash == 0 || slash == std::string::npos ? std::string("/") : dir.substr(0, slash);
}

std::vector<std::string> components(const std::string& path)
{
	std::vector<std::string> parts;
	size_t at = 0;
	while(at < path.size())
	{
		const size_t end = path.find('/', at);
		const std::string part = path.substr(at, end == std::string::npos ? std::string::npos : end - at);
		if(!part.empty() && part != ".")
			parts.push_back(part);
		if(end == std::string::npos)
			break;
		at = end + 1;
	}
	return parts;
}

struct Walk
{
	std::string named; // "the install directory '/x'"
	int links_left = MAX_LINKS;
	PathCheck result;

	bool unreadable(const std::string& at)
	{
		result.outcome = PathCheck::Unreadable;
		result.error = errno;
		result.problem = capitalised(named) + " cannot be used: " + (at == path_given ? std::string() : "'" + at + "': ") + std::strerror(result.error) + ".";
		return false;
	}

	bool refuse(const std::string& problem)
	{
		result.outcome = PathCheck::Refused;
		result.problem = problem;
		return false;
	}

	// One entry met on the way: its owner, and who else may write it. The object itself must be
	// written by its owner only; a folder on the way may be written by others when it is sticky.
	bool checkEntry(const std::string& at, const struct stat& st, bool itself)
	{
		const std::string subject = itself ? capitalised(named) + (at == path_given ? std::string() : " (that is '" + at + "')")
										   : "The folder '" + at + "' on the way to " + named;
		if(st.st_uid != 0 && st.st_uid != ::geteuid())
			return refuse(subject + " belongs to user " + std::to_string(st.st_uid) + ", neither root nor the service's user (" +
				std::to_string(::geteuid()) + "); give it to one of them (chown).");
		if(S_ISLNK(st.st_mode))
			return true; // a link's own mode means nothing: its folder decides who may replace it
		const bool others_may_write = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
		if(others_may_write && (itself || !S_ISDIR(st.st_mode) || !(st.st_mode & S_ISVTX)))
			return refuse(subject + " may be written by others than its owner; make it writable by its owner only (chmod go-w '" + at + "')" +
				(itself ? std::string(".") : " or move it out of there."));
		return true;
	}

	// Resolves path (absolute) from the root as the system does, checking every entry met;
	// resolved is then the real path. last_is_object: the path's last entry is the object itself.
	bool resolve(const std::string& path, bool last_is_object, std::string& resolved)
	{
		struct stat st;
		std::string current = "/";
		if(::lstat("/", &st) != 0)
			return unreadable("/");
		const std::vector<std::string> parts = components(path);
		if(parts.empty())
		{
			resolved = "/";
			return checkEntry("/", st, last_is_object);
		}
		if(!checkEntry("/", st, false))
			return false;
		for(size_t i = 0; i < parts.size(); ++i)
		{
			const bool last = i + 1 == parts.size();
			if(parts[i] == "..")
			{
				current = parentOf(current); // already checked: it is on the way to current
				if(last && last_is_object)
				{
					if(::lstat(current.c_str(), &st) != 0)
						return unreadable(current);
					if(!checkEntry(current, st, true))
						return false;
				}
				continue;
			}
			const std::string next = joined(current, parts[i]);
			if(::lstat(next.c_str(), &st) != 0)
				return unreadable(next);
			if(!checkEntry(next, st, last && last_is_object && !S_ISLNK(st.st_mode)))
				return false;
			if(S_ISLNK(st.st_mode))
			{
				if(--links_left < 0)
				{
					errno = ELOOP;
					return unreadable(next);
				}
				std::vector<char> target(PATH_MAX + 1);
				const ssize_t n = ::readlink(next.c_str(), target.data(), PATH_MAX);
				if(n < 0)
					return unreadable(next);
				const std::string text(target.data(), (size_t)n);
				std::string through;
				if(!resolve(text[0] == '/' ? text : current + "/" + text, last && last_is_object, through))
					return false;
				current = through;
			}
			else
				current = next;
		}
		resolved = current;
		return true;
	}

	std::string path_given;
};

} // namespace

std::string canonicalPath(const std::string& path)
{
	char resolved[PATH_MAX];
	if(!::realpath(path.c_str(), resolved))
		return std::string();
	return resolved;
}

PathCheck checkOwnerOnlyPath(const std::string& path, const std::string& what)
{
	Walk walk;
	walk.named = what + " '" + path + "'";
	walk.path_given = path;
	if(path.empty() || path[0] != '/')
	{
		walk.refuse(capitalised(walk.named) + " is not an absolute path.");
		return walk.result;
	}
	std::string resolved;
	walk.resolve(path, true, resolved);
	return walk.result;
}

} // namespace ServiceControl
