#pragma once

#include "sdk_extras/SdkExtrasExports.h"
#include "core/Reference.h"

#include <cstdint>
#include <memory>
#include <string>

class MaterialEditor;
class MaterialPreviewManager;
class NativeHostWidget;
namespace Veltra { class DataManager; class VeltraContext; }

// What sdk_extras_global_init makes, one per process. Beside it live the material-window
// manager and the thumbnail cache singletons, which the editor controls use.
struct SdkExtrasGlobals
{
	SdkExtrasGlobals();
	~SdkExtrasGlobals();

	Reference<Veltra::VeltraContext> context;
	Reference<Veltra::DataManager> dataManager;
	std::unique_ptr<MaterialPreviewManager> previewManager;
};

struct MaterialEditorHandle
{
	NativeHostWidget* hostWidget; // owns the editor as its child
	MaterialEditor* editor;
	std::u16string resultText;
};

// The exports' work; the C entry points of the shared library call these.
namespace SdkExtras
{

// The directory of the module holding this code (the shared library, or a program that links
// it), absolute.
std::string ownDirectory();
// The process's Qt application object, made (with no arguments) when there is none.
void ensureApplication();

int32_t globalInit();
int32_t globalShutdown();
int32_t createMaterialEditor(MaterialEditorHandle** handle_out, uintptr_t parent_window, int32_t width, int32_t height);
int32_t initMaterialEditor(MaterialEditorHandle* handle, const char16_t* fragment);
int32_t resultMaterialEditor(MaterialEditorHandle* handle, const char16_t** fragment_out);
int32_t resizeMaterialEditorWidget(MaterialEditorHandle* handle, int32_t width, int32_t height);
int32_t deleteMaterialEditor(MaterialEditorHandle* handle);
void processEvents();

} // namespace SdkExtras
