#include "qt/MaterialPreviewManager.h"

MaterialPreviewManager::MaterialPreviewManager(QObject* parent)
:	QObject(parent), preview_scenes_loaded(false)
{}

void MaterialPreviewManager::cancelAllTickets() {}

void MaterialPreviewManager::loadPreviewScenes()
{
	preview_scenes_loaded = true;
}
