// The eight C entry points of libveltra_sdk_extras.so; the version script beside this folder's
// CMake fragment keeps every other symbol of the library local.
#include "sdk_extras/SdkExtras.h"

namespace
{

// The host pumps events through process_events; the application object those need is there
// from the moment the library is loaded.
struct ApplicationAtLoad
{
	ApplicationAtLoad() { SdkExtras::ensureApplication(); }
} application_at_load;

} // namespace

int32_t sdk_extras_global_init(void) { return SdkExtras::globalInit(); }
int32_t sdk_extras_global_shutdown(void) { return SdkExtras::globalShutdown(); }

int32_t create_material_editor(MaterialEditorHandle** handle_out, uintptr_t parent_window, int32_t width, int32_t height)
{
	return SdkExtras::createMaterialEditor(handle_out, parent_window, width, height);
}

int32_t init_material_editor(MaterialEditorHandle* handle, const char16_t* fragment)
{
	return SdkExtras::initMaterialEditor(handle, fragment);
}

int32_t result_material_editor(MaterialEditorHandle* handle, const char16_t** fragment_out)
{
	return SdkExtras::resultMaterialEditor(handle, fragment_out);
}

int32_t resize_material_editor_widget(MaterialEditorHandle* handle, int32_t width, int32_t height)
{
	return SdkExtras::resizeMaterialEditorWidget(handle, width, height);
}

int32_t delete_material_editor(MaterialEditorHandle* handle) { return SdkExtras::deleteMaterialEditor(handle); }

void process_events(void) { SdkExtras::processEvents(); }
