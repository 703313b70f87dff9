#pragma once

#include "core/Reference.h"

#include <QDialog>
#include <QString>

#include "ui_AboutDialog.h"

#include <string>

namespace Veltra { class SceneNodeMetaData; }

// The about box: a logo that suits the theme, the version, the copyright line, the web site and
// a support link that opens the mail program with a subject and a body naming the version and the
// open scene's metadata. Links open only when clicked.
class AboutDialog : public QDialog, public Ui_AboutDialog
{
	Q_OBJECT
public:
	// metadata: the open scene's metadata node; null without a scene or metadata.
	explicit AboutDialog(const Reference<Veltra::SceneNodeMetaData>& metadata);

	// The dialog's HTML (UTF-8) for a version text, the metadata (may be null) and a theme name.
	static std::string aboutText(const std::string& version, const Veltra::SceneNodeMetaData* metadata, const std::string& theme_name);
	// The body of the support mail: "Veltra version: ", the version, a blank, then the metadata
	// fields or "No scene metadata.".
	static std::string supportMailBody(const std::string& version, const Veltra::SceneNodeMetaData* metadata);

private slots:
	void on_generateCrashLabel_linkActivated(QString link);
};
