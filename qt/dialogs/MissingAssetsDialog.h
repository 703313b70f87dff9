#pragma once

#include <QDialog>

#include "ui_MissingAssetsDialog.h"

#include <string>

namespace Veltra { class AssetsMissingMessageInterface; }

// A log of the files that the loaded scenes did not find. Reports accumulate until "Clear".
// The dialog's size and position are saved under "missing_assets_dialog/geometry" when it is
// destroyed (its owner restores them).
class MissingAssetsDialog : public QDialog, public Ui_MissingAssetsDialog
{
	Q_OBJECT
public:
	explicit MissingAssetsDialog(QWidget* parent);
	~MissingAssetsDialog() override;

	// Appends the line 'The scene "<scene_path>" is missing textures:' and then one tab-indented
	// line per missing path, in the message's order. scene_path is UTF-8.
	void addMissingAssets(const Veltra::AssetsMissingMessageInterface& message, const std::string& scene_path);

	// Whether the dialog has already shown itself for the current scene; kept by the owner.
	bool shown_for_scene;

private slots:
	void on_clearLogBtn_clicked();
};
