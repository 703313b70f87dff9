/*
 * Reads integers the peer announces and throws when one exceeds the caller's limit.
 */
#include "networking/SocketInterface.h"

namespace
{

void checkAnnouncedSize(uint64_t value, uint64_t max, const std::string& what)
{
	if(value > max)
		throw MySocketExcep(what + " too large: " + std::to_string(value) + " (at most " + std::to_string(max) + ")",
			MySocketExcep::Other);
}

} // namespace

uint32_t SocketInterface::readUInt32AtMost(uint32_t max, const std::string& what)
{
	const uint32_t value = readUInt32();
	checkAnnouncedSize(value, max, what);
	return value;
}

uint64_t SocketInterface::readUInt64AtMost(uint64_t max, const std::string& what)
{
	// Two statements fix the read order, which a single expression would leave open. Low 5 and
	// high 1 give 4294967301.
	const uint64_t low = readUInt32();
	const uint64_t high = readUInt32();
	const uint64_t value = low | (high << 32);
	checkAnnouncedSize(value, max, what);
	return value;
}
