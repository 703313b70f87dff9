#pragma once

// The plug-in-wide environment of VeltraMax: where the plug-in's files are, the binding of the
// SDK library through one SDK context, the data-file lists, the version and platform texts, and
// (with the render sessions) which session is current. One per loaded plug-in, made by
// LibInitialize or by its first user, released when the library is unloaded.

#include "exporters/max/fakehost/MaxTypes.h"

#include "core/Reference.h"
#include "sdk/OpenCLDeviceInfo.h"
#include "sdk/SceneNodeMetaData.h"
#include "sdk_client/VeltraContext.h"

#include <string>
#include <vector>

namespace MaxSDK
{
class INode;
class Bitmap;
} // namespace MaxSDK

namespace VeltraMax
{

using MaxSDK::MSTR;

class VM_Renderer;
class VM_Session;
class VM_Main_Session_Interface;

// The plug-in's and the SDK's version numbers.
extern const char* const VELTRAMAX_VERSION; // "0.7.4"
extern const char* const VELTRA_SDK_VERSION; // "4.2.21"

// Names of data files, read once.
struct VM_NameList
{
	std::vector<MSTR> names;
	bool read = false;
};

class VM_Plugin_Instance
{
public:
	// Finds the plug-in directory (reporting a missing one in the host's log), makes the version
	// text and works out the platform name.
	VM_Plugin_Instance();
	~VM_Plugin_Instance();

	// The singleton, made at the first call; null when it could not be allocated.
	static VM_Plugin_Instance* instance();

	// The SDK context, initialised at the first call made while the plug-in directory is set;
	// null when that failed (and then for good: the directory is emptied).
	Reference<Veltra::VeltraContext>& getContext();

	// Camera response functions ("txt" files of data/camera_response_functions but
	// "source.txt") and complex-IOR data files ("nk" files of nkdata), without extension.
	const std::vector<MSTR>& getCameraResponseFunctions();
	const std::vector<MSTR>& getNkDataFiles();

	// The OpenCL devices the SDK finds; empty without a context.
	std::vector<Veltra::OpenCLDeviceInfo> getOpenCLDevices();

	// A metadata node: exporter, author, creation date and time, platform.
	Veltra::SceneNodeMetaDataRef makeMetaData();

	// Fills list with the names of the files (not directories) of dir with that extension but
	// excluded, without the extension, in name order. The list is marked read first, so a failed
	// read is not repeated; a search pattern (dir + "/*." + ext) longer than 260 characters is
	// not searched.
	static void listFiles(const MSTR& dir, const MSTR& extension, const MSTR& excluded, VM_NameList& list);

	// The operating system's name: the Windows release the host reports, else this platform's.
	static std::string platformNameFor(bool has_windows_version, int major, int minor);

	// Render sessions and the mesh export of the script interface; defined with the sessions.
	bool exportNodeMesh(MaxSDK::INode* node, const MSTR& path);
	void selectSession(bool material_editor);
	bool startSession(VM_Renderer* renderer);
	bool renderCurrentSession(MaxSDK::Bitmap* bitmap);
	void endSession();
	// The current session, the main session's interface and the renderer of the running render
	// (each null while the sessions are not made).
	VM_Session* getCurrentSession() const { return currentSession; }
	VM_Main_Session_Interface* getMainSession();
	VM_Renderer* getCurrentRenderer() const { return currentRenderer; }

	const MSTR& getPluginDirectory() const { return pluginDirectory; }
	const MSTR& getVersionText() const { return versionText; }
	const std::string& getPlatformName() const { return platformName; }

private:
	std::string platformName;
	Reference<Veltra::VeltraContext> context;
	VM_NameList cameraResponseFunctions;
	VM_NameList nkDataFiles;
	MSTR pluginDirectory; // empty when missing or when the SDK context failed
	MSTR versionText;
	VM_Renderer* currentRenderer;
	VM_Session* currentSession;
};

// The singleton (made by instance), and the pointer the renderer reaches it through, set by
// LibInitialize.
extern VM_Plugin_Instance* pluginInstance;
extern VM_Plugin_Instance* rendererPluginInstance;

} // namespace VeltraMax
