#pragma once

#include <string>

// Failure of an image codec: one message text. Deliberately no base class, so handlers of
// the standard exception hierarchy do not catch it.
class ImFormatExcep
{
public:
	explicit ImFormatExcep(const std::string& s_) : s(s_) {}

	const std::string& what() const { return s; }

private:
	std::string s;
};
