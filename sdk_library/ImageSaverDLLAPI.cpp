#include "sdk_client/ImageSaverDLLAPI.h"

#include "core/FileUtils.h"
#include "core/TaskManager.h"
#include "sdk_library/SaveBitmapTasks.h"
#include "sdk_library/SaveEXRTasks.h"
#include "sdk_library/SaveTask.h"
#include "sdk_library/SaveVliTask.h"

namespace Veltra
{

ImageSaverDLLAPI::ImageSaverDLLAPI()
{
	info.reset(new SaveImageInfo());
	taskManager.reset(new TaskManager("ImageSaverDLLAPI", 1));
	specialOutputTaskManager.reset(new TaskManager("ImageSaverDLLAPI devices and FIFOs", 1));
}

ImageSaverDLLAPI::~ImageSaverDLLAPI()
{
	// The runner finishes the queued saves before it stops; only then may their shared state
	// and the queue they print into go.
	taskManager.reset();
	specialOutputTaskManager.reset();
	info.reset();
}

void ImageSaverDLLAPI::initialise(const String& program_dir, const String& app_data_dir, const String& scene_file_path,
	RenderBuffer* render_buffer, UInt8Buffer* uint8_buffer, FloatBuffer* float_buffer, SceneNodeRenderSettings* render_settings)
{
	programDir = program_dir;
	appDataDir = app_data_dir;
	info->renderBuffer = render_buffer;
	info->uint8Buffer = uint8_buffer;
	info->floatBuffer = float_buffer;
	info->renderSettingsNode = render_settings;
	info->printOutput = info.get();
	info->messageQueue = &messageQueue;
	settings = Settings::load(programDir.str(), appDataDir.str());
	info->sceneFilePath = scene_file_path;
}

void ImageSaverDLLAPI::setFloatBuffer(FloatBuffer* float_buffer)
{
	info->floatBuffer = float_buffer;
}

void ImageSaverDLLAPI::addTask(Task* task)
{
	const TaskRef ref(task);
	SaveTask* save = dynamic_cast<SaveTask*>(task);
	if(!save || !FileUtils::getOutputTarget(save->outputPath).write_in_place)
	{
		taskManager->addTask(ref);
		return;
	}
	save->failureAsLine = true;
	{
		Lock lock(info->pendingSpecialOutputsMutex);
		if(!info->pendingSpecialOutputs.insert(save->outputPath).second)
		{
			info->print("Not saving to '" + save->outputPath + "' this time: its last picture has not been read yet.");
			return;
		}
	}
	specialOutputTaskManager->addTask(ref);
}

void ImageSaverDLLAPI::saveVli(const String& path, const String& metadata_text)
{
	clearErrorString();
	addTask(new SaveVliTask(info.get(), path.str(), metadata_text.str(), settings));
}

void ImageSaverDLLAPI::saveToneMappedEXR(const String& path)
{
	clearErrorString();
	addTask(new SaveToneMappedEXRTask(info.get(), path.str(), settings));
}

void ImageSaverDLLAPI::saveUnToneMappedEXR(const String& path)
{
	clearErrorString();
	addTask(new SaveUnToneMappedEXRTask(info.get(), path.str(), settings));
}

void ImageSaverDLLAPI::saveLayersAndChannelsEXR(const String& path)
{
	clearErrorString();
	addTask(new SaveLayersAndChannelsEXRTask(info.get(), path.str(), settings));
}

void ImageSaverDLLAPI::savePNG(const String& path)
{
	clearErrorString();
	addTask(new SavePngTask(info.get(), path.str(), settings));
}

void ImageSaverDLLAPI::saveJPEG(const String& path)
{
	clearErrorString();
	addTask(new SaveJpegTask(info.get(), path.str(), settings));
}

void ImageSaverDLLAPI::saveTIFF(const String& path)
{
	clearErrorString();
	addTask(new SaveTiffTask(info.get(), path.str(), settings));
}

bool ImageSaverDLLAPI::allTasksDone()
{
	return taskManager->getNumUnfinishedTasks() == 0 && specialOutputTaskManager->getNumUnfinishedTasks() == 0;
}

void ImageSaverDLLAPI::reloadSettings()
{
	settings = Settings::load(programDir.str(), appDataDir.str());
}

const String& ImageSaverDLLAPI::getErrorString()
{
	Lock lock(info->errorStringMutex);
	errorStringCopy = info->errorString;
	return errorStringCopy;
}

void ImageSaverDLLAPI::clearErrorString()
{
	Lock lock(info->errorStringMutex);
	info->errorString = String();
	errorStringCopy = String();
}

void ImageSaverDLLAPI::disableErrorMessages()
{
	addTask(new ToggleErrorMessagesTask(info.get(), false));
}

void ImageSaverDLLAPI::enableErrorMessages()
{
	addTask(new ToggleErrorMessagesTask(info.get(), true));
}

void ImageSaverDLLAPI::getMessages(Vector<String>& messages_out)
{
	messages_out.resize(0);
	Lock lock(messageQueue.getMutex());
	while(!messageQueue.unlockedEmpty())
	{
		String line;
		messageQueue.unlockedDequeue(line);
		messages_out.push_back(line);
	}
}

} // namespace Veltra
