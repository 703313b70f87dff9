#pragma once

#include <string>

namespace Veltra
{

// A scene load failed. A class of its own, not a kind of Veltra::Exception: the loader's
// blocks that turn a Veltra::Exception into this one let it pass through unchanged, so a
// message is wrapped at most once. Catch sites print it after "SceneLoaderExcep: ".
class SceneLoaderExcep
{
public:
	explicit SceneLoaderExcep(const std::string& message) : msg(message) {}

	const std::string& what() const { return msg; }

	std::string msg;
};

} // namespace Veltra
