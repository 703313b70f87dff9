#pragma once

#include <string>

// File paths as scene files store them.
namespace ScenePaths
{

// The path made absolute in dir: '\\' is read as '/' (files written on Windows); empty and
// absolute ('/') paths are kept; any other path, a Windows drive path included, is joined
// with dir and normalised ("." and ".." removed). A relative dir is taken from the working
// directory. Throws Veltra::VeltraException when the working directory cannot be read.
std::string resolveInDir(const std::string& dir, const std::string& path);

} // namespace ScenePaths
