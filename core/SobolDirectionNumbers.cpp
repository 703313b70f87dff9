#include "core/SobolDirectionNumbers.h"

#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/MemMappedFile.h"
#include "core/Mutex.h"

#include <atomic>
#include <cstring>

namespace SobolDirectionNumbers
{

static Mutex global_mutex;
static std::atomic<const std::vector<uint32_t>*> global_table(nullptr);


std::vector<uint32_t> loadSobolDirectionNumbers(const std::string& base_dir)
{
	MemMappedFile file(FileUtils::join(base_dir, "data/dirdata.bin"));
	if(file.fileSize() < NUM_BYTES)
		throw Veltra::Exception("dirdata.bin file was invalid.");

	// The file is little-endian, as is every platform we build for.
	std::vector<uint32_t> words(NUM_WORDS);
	std::memcpy(words.data(), file.fileData(), NUM_BYTES);
	return words;
}


void loadGlobal(const std::string& base_dir)
{
	Lock lock(global_mutex);
	if(global_table.load())
		return;
	global_table.store(new std::vector<uint32_t>(loadSobolDirectionNumbers(base_dir)));
}


void freeGlobal()
{
	Lock lock(global_mutex);
	delete global_table.exchange(nullptr);
}


const std::vector<uint32_t>* getGlobal()
{
	return global_table.load();
}

} // namespace SobolDirectionNumbers
