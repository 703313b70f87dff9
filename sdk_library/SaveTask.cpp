#include "sdk_library/SaveTask.h"

#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/TaskManager.h"
#include "render/integrators/MasterBuffer.h"
#include "sdk_client/RenderBuffer.h"

#include <cerrno>
#include <new>

#include <unistd.h>

namespace Veltra
{

SaveImageInfo::SaveImageInfo()
:	renderBuffer(nullptr),
	uint8Buffer(nullptr),
	floatBuffer(nullptr),
	renderSettingsNode(nullptr),
	subtaskManager(new TaskManager("SaveImageInfo subtask manager")),
	printOutput(nullptr),
	messageQueue(nullptr),
	errorMessagesEnabled(true)
{}

SaveImageInfo::~SaveImageInfo()
{}

void SaveImageInfo::print(const std::string& s)
{
	if(messageQueue)
		messageQueue->enqueue(String(s));
}

void SaveImageInfo::printStr(const std::string& s)
{
	print(s);
}

void SaveImageInfo::reportError(const std::string& message)
{
	if(!errorMessagesEnabled)
	{
		print(message);
		return;
	}
	Lock lock(errorStringMutex);
	errorString = String(message);
}


RenderStatistics getRenderStatistics(const MasterBuffer& buffer)
{
	RenderStatistics stats;
	// A render of regions alone has no front samples: its count is the regions', as the .vli
	// file of the same render records.
	stats.numSamples = !(buffer.frontSamples > 0) && buffer.channels.regionDataPresent && buffer.regionSamples > 0 ? buffer.regionSamples
		: buffer.frontSamples;
	// A resumed render goes on from the time saved with the image it resumed, so that the next
	// save records the whole render and not just the part since the resume.
	stats.renderTime = buffer.getRenderTimeElapsed() + buffer.resumedRenderTime;
	stats.numRenderThreads = buffer.numRenderThreads;
	return stats;
}

MasterBuffer& getMasterBuffer(const SaveImageInfo& info)
{
	if(!info.renderBuffer || !info.renderBuffer->masterBuffer)
		throw Exception("the image saver has no render buffer to save from.");
	return *info.renderBuffer->masterBuffer;
}

bool isSubsampled(const MasterBuffer& buffer)
{
	return buffer.channels.width != buffer.layerWidth || buffer.channels.height != buffer.layerHeight;
}

RenderStatistics readRenderStatistics(const SaveImageInfo& info)
{
	MasterBuffer& buffer = getMasterBuffer(info);
	BufferLock lock(buffer);
	return getRenderStatistics(buffer);
}


std::string withSystemReason(const std::string& message, int error_code)
{
	if(error_code == 0)
		return message;
	const std::string reason = PlatformUtils::getErrorStringForCode(error_code);
	if(message.find(reason) != std::string::npos)
		return message;
	return message + " (" + reason + ")";
}


void writeThroughTempFile(const std::string& path, const std::function<void(const std::string& temp_path)>& write)
{
	int error_code = 0;
	try
	{
		FileUtils::writeOutputFile(path,
			[&](const std::string& temp_path) {
				errno = 0; // what the failing system call leaves here is the reason to report
				try
				{
					write(temp_path);
				}
				catch(Exception&)
				{
					error_code = errno;
					throw;
				}
			},
			[](const std::string& /*temp_path*/) {}); // a complete picture is kept beside the target
	}
	catch(Exception& e)
	{
		throw Exception(withSystemReason(e.what(), error_code));
	}
}


SaveTask::SaveTask(SaveImageInfo* info_, const std::string& outputPath_, const Settings& settings_)
:	info(info_),
	outputPath(outputPath_),
	settings(settings_)
{}

void SaveTask::run(size_t /*thread_index*/)
{
	std::string failure;
	// A device or FIFO gets its bytes once the save has let go of the picture's lock: a reader
	// that is slow or absent then holds up no one else. The save's lines follow, unless the
	// sending fails (they would say it was saved).
	BufferedPrintOutput lines;
	bool sending = false;
	// Nothing may leave run() on the saver's worker thread.
	try
	{
		FileUtils::HeldSpecialFileWrites held;
		heldLines = &lines;
		save();
		heldLines = nullptr;
		sending = true;
		held.send();
		sending = false;
	}
	catch(Exception& e)
	{
		failure = failurePrefix() + e.what();
	}
	catch(std::bad_alloc&)
	{
		failure = failurePrefix() + "memory allocation failure.";
	}
	heldLines = nullptr;
	if(!sending)
		for(const std::string& line : lines.lines)
			printOutput().print(line);
	if(!failure.empty())
	{
		if(failureAsLine)
			info->print(failure);
		else
			info->reportError(failure);
	}
	if(failureAsLine)
	{
		Lock lock(info->pendingSpecialOutputsMutex);
		info->pendingSpecialOutputs.erase(outputPath);
	}
}

PrintOutput& SaveTask::printOutput() const
{
	if(heldLines)
		return *heldLines;
	return info->printOutput ? *info->printOutput : *info;
}


void ToggleErrorMessagesTask::run(size_t /*thread_index*/)
{
	info->errorMessagesEnabled = value;
}

} // namespace Veltra
