/*
 * Builds a buffer named after its path; only FileUtilsExcep is translated, with its message kept.
 */
#include "sorvel/SourceBuffer.h"

#include "sorvel/BaseException.h"
#include "core/FileUtils.h"

namespace Sorvel
{

SourceBufferRef SourceBuffer::loadFromDisk(const std::string& path)
{
	try
	{
		return new SourceBuffer(path, FileUtils::readTextFile(path));
	}
	catch(FileUtils::FileUtilsExcep& e)
	{
		throw BaseException(e.what());
	}
}

} // namespace Sorvel
