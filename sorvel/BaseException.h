#pragma once

#include "core/Exception.h"
#include "sorvel/SrcLocation.h"

#include <string>

namespace Sorvel
{

// The language's exception family; thrown by value, caught as BaseException.
class BaseException : public Veltra::Exception
{
public:
	BaseException(const std::string& message_) : Veltra::Exception(message_) {}

	virtual std::string messageWithPosition() const { return what(); }
};

// An error that points into a source buffer; messageWithPosition appends the source
// line and a caret under the position.
class ExceptionWithPosition : public BaseException
{
public:
	ExceptionWithPosition(const std::string& message_, const BufferPosition& pos_) : BaseException(message_), location(pos_) {}
	ExceptionWithPosition(const std::string& message_, const SrcLocation& loc) : BaseException(message_), location(loc) {}

	virtual std::string messageWithPosition() const override { return what() + errorContext(location); }

	BufferPosition location;
};

class LexerExcep : public ExceptionWithPosition
{
public:
	LexerExcep(const std::string& message_, const BufferPosition& pos_) : ExceptionWithPosition(message_, pos_) {}
};

class LangParserExcep : public ExceptionWithPosition
{
public:
	LangParserExcep(const std::string& message_, const BufferPosition& pos_) : ExceptionWithPosition(message_, pos_) {}
};

} // namespace Sorvel
