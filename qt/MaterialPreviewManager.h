#pragma once

#include <QObject>

#include <string>
#include <vector>

// Renders material previews one at a time into the preview widgets. Until the preview scenes
// are installed it knows none, so a material cannot be previewed yet.
class MaterialPreviewManager : public QObject
{
	Q_OBJECT
public:
	explicit MaterialPreviewManager(QObject* parent = nullptr);

	void cancelAllTickets();
	// Scans the preview scenes (none are known yet).
	void loadPreviewScenes();

	bool preview_scenes_loaded;
	std::vector<std::string> preview_scene_paths;
};
