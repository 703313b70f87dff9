#pragma once

// The export surface of libveltra_sdk_extras.so, the embeddable material editor. A host loads
// the library (which makes the process's Qt application object unless there is one), calls
// sdk_extras_global_init once, then per editor create_material_editor, init_material_editor
// with a scene fragment, resize_material_editor_widget when its window changes size,
// result_material_editor for the edited fragment and delete_material_editor; process_events
// regularly while any editor exists; sdk_extras_global_shutdown after the last editor is
// deleted. Every call comes from the thread that loaded the library. Texts are zero-terminated
// UTF-16; a fragment is a bare sequence of scene elements (materials, media, ...).

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C"
{
#endif

typedef struct MaterialEditorHandle MaterialEditorHandle;

enum
{
	SDK_EXTRAS_OK = 0,
	SDK_EXTRAS_NULL_HANDLE = 1,             // a null handle (or null address of one): nothing done
	SDK_EXTRAS_ALREADY_INITIALISED = 2,     // sdk_extras_global_init again: nothing done
	SDK_EXTRAS_UNPARSABLE_FRAGMENT = 2,     // init_material_editor: the editor now holds no scene
	SDK_EXTRAS_NOT_INITIALISED = 3,         // create_material_editor before sdk_extras_global_init
	// sdk_extras_global_init when the SDK library beside this one does not load; nothing is
	// kept and the call may be made again:
	SDK_EXTRAS_SDK_FAILED = 1,              // it loaded but an entry point is missing or its start failed
	SDK_EXTRAS_SDK_NOT_FOUND = 20,          // no libveltra_sdk.so (nor libveltra_rt_sdk.so) beside this library
	SDK_EXTRAS_SDK_NOT_LOADED = 22          // the loader refused it
};

// Loads the SDK library and its data from this library's own directory (never from the
// current directory) and makes the preview renderer. 0, or one of the codes above.
int32_t sdk_extras_global_init(void);
// Releases what init made and unloads the SDK library. 0; also when not initialised.
int32_t sdk_extras_global_shutdown(void);

// A new editor inside the native window (an X11 window id; 0 for a window of its own), width x
// height device pixels large. 0 and the handle in *handle_out; 3 before init (no handle made).
int32_t create_material_editor(MaterialEditorHandle** handle_out, uintptr_t parent_window, int32_t width, int32_t height);
// Replaces the editor's content by the fragment (null counts as empty). 0, or 2 for a fragment
// that does not parse or cannot be finalised.
int32_t init_material_editor(MaterialEditorHandle* handle, const char16_t* fragment);
// The edited fragment, the material shown at loading last; empty with no scene. The text is
// the handle's and stays valid until the next result or delete on it.
int32_t result_material_editor(MaterialEditorHandle* handle, const char16_t** fragment_out);
int32_t resize_material_editor_widget(MaterialEditorHandle* handle, int32_t width, int32_t height);
int32_t delete_material_editor(MaterialEditorHandle* handle);
// Handles the pending Qt events once and returns.
void process_events(void);

#ifdef __cplusplus
}
#endif
