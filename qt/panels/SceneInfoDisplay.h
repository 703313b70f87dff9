#pragma once

#include <QWidget>

#include "ui_SceneInfoDisplay.h"

#include <string>
#include <utility>
#include <vector>

// The scene information panel: one table of name/value rows in four fixed groups. The main
// window fills the groups and then calls setInfo.
class SceneInfoDisplay : public QWidget, public Ui_SceneInfoDisplay
{
	Q_OBJECT
public:
	explicit SceneInfoDisplay(QWidget* parent = nullptr);

	struct Group
	{
		std::string title; // UTF-8; an empty title shows no title row
		std::vector<std::pair<std::string, std::string>> rows; // (name, value), UTF-8, in insertion order
	};

	// Rebuilds the table from the groups. Texts show literally; names never wrap at a blank.
	void setInfo();
	// Empties every group and the table (the scene was closed).
	void clearAll();

	std::vector<Group> groups; // 0 the scene (untitled), 1 "OpenCL Build Info", 2 "Metadata", 3 "OpenGL preview"
};
