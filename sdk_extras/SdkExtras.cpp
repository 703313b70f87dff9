#include "sdk_extras/SdkExtras.h"

#include "sdk_extras/MaterialEditor.h"
#include "sdk_extras/NativeHostWidget.h"
#include "qt/materialdb/MaterialPreviewManager.h"
#include "qt/editors/ThumbnailCache.h"
#include "qt/nodemodel/UIMaterialWindowManager.h"
#include "sdk_client/DataManager.h"
#include "sdk_client/VeltraContext.h"
#include "core/Clock.h"
#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"

#include <QApplication>
#include <QHBoxLayout>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>

namespace
{

std::unique_ptr<SdkExtrasGlobals> globals;

// The file mapped at the address, from the process's map (for a module whose loader name is
// relative, and the program itself).
std::string mappedFileAt(uintptr_t address)
{
	std::ifstream maps("/proc/self/maps");
	std::string line;
	while(std::getline(maps, line))
	{
		unsigned long long begin = 0, end = 0;
		if(std::sscanf(line.c_str(), "%llx-%llx", &begin, &end) != 2 || address < begin || address >= end)
			continue;
		const size_t at = line.find('/');
		return at == std::string::npos ? std::string() : line.substr(at);
	}
	return std::string();
}

} // namespace


SdkExtrasGlobals::SdkExtrasGlobals() {}
SdkExtrasGlobals::~SdkExtrasGlobals() {}


namespace SdkExtras
{

std::string ownDirectory()
{
	Dl_info info = {};
	const void* anchor = reinterpret_cast<const void*>(&ownDirectory);
	std::string path;
	if(::dladdr(anchor, &info) && info.dli_fname && info.dli_fname[0] == '/')
		path = info.dli_fname;
	else
		path = mappedFileAt(reinterpret_cast<uintptr_t>(anchor));
	if(char* real = ::realpath(path.c_str(), nullptr))
	{
		path = real;
		std::free(real);
	}
	return FileUtils::getDirectory(path);
}


void ensureApplication()
{
	if(QCoreApplication::instance())
		return; // a Qt host shares its own
	// Kept for the process's life: Qt holds on to the arguments, and a host's own Qt objects may
	// outlive any point at which this library could take it down.
	static int argc = 0;
	new QApplication(argc, nullptr);
}


int32_t globalInit()
{
	if(globals)
		return SDK_EXTRAS_ALREADY_INITIALISED;
	Clock::initialise();

	// Filled aside and kept only when everything started: a failed start leaves nothing, and
	// the host may try again.
	std::unique_ptr<SdkExtrasGlobals> made(new SdkExtrasGlobals());
	// The SDK library and its data are taken from beside this library, never from the host's
	// current directory, where any file could have been put.
	const std::string sdk_dir = ownDirectory();
	try
	{
		made->context = new Veltra::VeltraContext();
		Veltra::String error;
		const int32_t result = made->context->initialise(Veltra::String(sdk_dir),
			Veltra::String(PlatformUtils::getAppDataDirectory("Veltra Renderer")), error);
		if(result != Veltra::SDKResult_OK)
		{
			conPrint("The material editor could not load the Veltra SDK: " + error.str());
			return result;
		}
		made->dataManager = new Veltra::DataManager(*made->context);
	}
	catch(Veltra::Exception& e)
	{
		conPrint("The material editor could not start the Veltra SDK: " + e.what());
		return SDK_EXTRAS_SDK_FAILED;
	}
	catch(std::bad_alloc&)
	{
		return SDK_EXTRAS_SDK_FAILED;
	}

	UIMaterialWindowManager::createInstance();
	ThumbnailCache::createInstance(made->dataManager);
	made->previewManager.reset(new MaterialPreviewManager(nullptr, made->context, made->dataManager, sdk_dir));
	globals = std::move(made);
	return SDK_EXTRAS_OK;
}


int32_t globalShutdown()
{
	if(!globals)
		return SDK_EXTRAS_OK;
	globals->previewManager.reset();
	UIMaterialWindowManager::destroyInstance();
	ThumbnailCache::destroyInstance();
	globals->dataManager = Reference<Veltra::DataManager>();
	globals->context = Reference<Veltra::VeltraContext>(); // unloads the SDK library when last
	globals.reset();
	return SDK_EXTRAS_OK;
}


int32_t createMaterialEditor(MaterialEditorHandle** handle_out, uintptr_t parent_window, int32_t width, int32_t height)
{
	if(!handle_out)
		return SDK_EXTRAS_NULL_HANDLE;
	*handle_out = nullptr;
	if(!globals)
		return SDK_EXTRAS_NOT_INITIALISED;

	std::unique_ptr<MaterialEditorHandle> handle(new MaterialEditorHandle());
	handle->hostWidget = new NativeHostWidget(parent_window);
	handle->hostWidget->createNativeWindow();
	QHBoxLayout* layout = new QHBoxLayout(handle->hostWidget);
	layout->setSizeConstraint(QLayout::SetMinimumSize);
	layout->setSpacing(0);
	layout->setContentsMargins(0, 0, 0, 0);
	handle->editor = new MaterialEditor(globals->previewManager.get(), handle->hostWidget);
	handle->editor->setObjectName("matEdit");
	layout->addWidget(handle->editor);
	handle->hostWidget->setDeviceGeometry(width, height);
	handle->hostWidget->show();
	*handle_out = handle.release();
	return SDK_EXTRAS_OK;
}


int32_t initMaterialEditor(MaterialEditorHandle* handle, const char16_t* fragment)
{
	if(!handle)
		return SDK_EXTRAS_NULL_HANDLE;
	const std::string text = fragment ? QString::fromUtf16(fragment).toStdString() : std::string();
	return handle->editor->loadFragment(text) ? SDK_EXTRAS_OK : SDK_EXTRAS_UNPARSABLE_FRAGMENT;
}


int32_t resultMaterialEditor(MaterialEditorHandle* handle, const char16_t** fragment_out)
{
	if(!handle || !fragment_out)
		return SDK_EXTRAS_NULL_HANDLE;
	handle->resultText = QString::fromStdString(handle->editor->writeFragment()).toStdU16String();
	*fragment_out = handle->resultText.c_str();
	return SDK_EXTRAS_OK;
}


int32_t resizeMaterialEditorWidget(MaterialEditorHandle* handle, int32_t width, int32_t height)
{
	if(!handle)
		return SDK_EXTRAS_NULL_HANDLE;
	handle->hostWidget->setDeviceGeometry(width, height);
	return SDK_EXTRAS_OK;
}


int32_t deleteMaterialEditor(MaterialEditorHandle* handle)
{
	if(!handle)
		return SDK_EXTRAS_NULL_HANDLE;
	delete handle->hostWidget; // and the editor, its child
	delete handle;
	return SDK_EXTRAS_OK;
}


void processEvents()
{
	QCoreApplication::processEvents(QEventLoop::AllEvents);
	// Windows closed meanwhile (texture and shader editors) are deleted later, which only an
	// event loop does by itself.
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace SdkExtras
